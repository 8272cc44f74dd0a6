"""The state files in the real program: something other than a regular file in the place of "server",
"zoom" or ".window-state.json" (a named pipe nobody writes to) never holds start-up, and is left as it
was; a program killed while it writes its zoom leaves no temporary file once it has started again."""

import os
import random
import re
import signal
import stat
import subprocess
import time

import harness
from harness import MAIN_TITLE

STATE_FILES = ("server", "zoom", ".window-state.json")
ZOOM_STEPS = (b"0.67", b"0.75", b"0.8", b"0.9", b"1", b"1.1", b"1.25", b"1.5", b"1.75", b"2")
TEMPORARY = re.compile(r"^\.(server|zoom|window-state\.json)\.tmp(-[A-Za-z0-9]{6})?$")


class StateFiles(harness.TestCase):
    def start(self, s, server):
        program = s.launch(env={"TENRU_DEV_URL": server.url("/dev.html")})
        window = program.wait_for_window(MAIN_TITLE)
        return program, window

    def test_a_pipe_in_place_of_a_state_file_holds_up_nothing(self):
        for name in STATE_FILES:
            with self.subTest(name=name):
                s = self.session()
                os.makedirs(s.app_data_dir, exist_ok=True)
                pipe = os.path.join(s.app_data_dir, name)
                os.mkfifo(pipe)
                server = s.server()
                server.add_page("/dev.html", harness.page("dev page"))
                program, window = self.start(s, server)
                server.wait_for_event("load")
                harness.wait_until(lambda: s.display.geometry(window)[4] == "IsViewable", message="the window on screen")
                # The window's first placement would be written within half a second; the pipe stays.
                time.sleep(1.0)
                program.stop()
                self.assertTrue(stat.S_ISFIFO(os.lstat(pipe).st_mode), "the pipe is left as it was")
                self.assertFalse([n for n in os.listdir(s.app_data_dir) if TEMPORARY.match(n)])
                s.close()

    def temporary_files(self, s):
        return {n for n in os.listdir(s.app_data_dir) if TEMPORARY.match(n)}

    def test_a_kill_while_zooming_leaves_no_temporary_file_after_the_next_start(self):
        s = self.session()
        server = s.server()
        server.add_page("/dev.html", harness.page("dev page"))
        left_behind = set()
        for round_index in range(3):
            program, window = self.start(s, server)
            harness.wait_until(lambda: s.display.geometry(window)[4] == "IsViewable", message="the window on screen")
            # Nothing that a killed write left behind survives the start (a file of a write that is under
            # way now has another name).
            harness.wait_until(lambda: not (self.temporary_files(s) & left_behind),
                               message="round %d: the leftovers %r gone" % (round_index, left_behind))
            s.display.activate(window)
            keys = subprocess.Popen(["xdotool", "key", "--clearmodifiers", "--delay", "2", "--repeat", "200",
                                     "ctrl+equal", "ctrl+minus"], env=s.env, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
            try:
                harness.wait_until(lambda: os.path.exists(os.path.join(s.app_data_dir, "zoom")),
                                   message="the first zoom written")
                time.sleep(random.uniform(0.05, 0.6))
                tree = program.tree()
                self.assertTrue(program.running(), "the program ended by itself with status %s; stderr:\n%s"
                                % (program.process.returncode, program.stderr_text()))
                os.kill(program.pid, signal.SIGKILL)
                program.wait(timeout=10)
                harness.stop_processes(tree[1:])
            finally:
                keys.kill()
                keys.wait()
            with open(os.path.join(s.app_data_dir, "zoom"), "rb") as f:
                self.assertIn(f.read(), ZOOM_STEPS, "the zoom file is whole")
            # However the kill fell, what a writer killed half-way leaves behind is there for the next start,
            # beside the fixed names that earlier versions wrote through.
            for name in (".zoom.tmp-k1LLed", ".zoom.tmp", ".server.tmp-k1LLed", ".window-state.json.tmp-k1LLed"):
                with open(os.path.join(s.app_data_dir, name), "wb") as f:
                    f.write(b"1.")
            left_behind = self.temporary_files(s)
        program, window = self.start(s, server)
        harness.wait_until(lambda: s.display.geometry(window)[4] == "IsViewable", message="the window on screen")
        harness.wait_until(lambda: not self.temporary_files(s), message="no temporary file after the start")
        self.assertTrue(program.running())

if __name__ == "__main__":
    harness.main()
