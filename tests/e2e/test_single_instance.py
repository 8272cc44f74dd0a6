"""One running instance per user: a second launch hands over to the first, which brings its window
back, and the second process ends with status 0. A dead instance's socket does not block a start."""

import os
import signal

import harness
from harness import MAIN_TITLE


class SingleInstance(harness.TestCase):
    def start_primary(self, s):
        server = s.server()
        server.add_page("/dev.html", harness.page("dev page"))
        program = s.launch(env={"TENRU_DEV_URL": server.url("/dev.html")})
        window = program.wait_for_window(MAIN_TITLE)
        server.wait_for_event("load")
        return program, window, server

    def second_launch_returns(self, s):
        elsewhere = os.path.join(s.root, "elsewhere")
        os.makedirs(elsewhere)
        second = s.launch(args=["--some-argument", "second"], cwd=elsewhere)
        self.assertEqual(second.wait(timeout=30), 0, second.stderr_text())
        return second

    def assert_forward(self, s, program, window):
        harness.wait_until(lambda: s.display.geometry(window)[4] == "IsViewable", message="the window shown again")
        harness.wait_until(lambda: s.display.active_window() == window, message="the window focused")
        self.assertEqual(program.windows(MAIN_TITLE), [window], "no second window")

    def test_second_launch_unminimizes_and_focuses_the_first_window(self):
        s = self.session()
        program, window, server = self.start_primary(s)
        s.display.minimize(window)
        harness.wait_until(lambda: s.display.geometry(window)[4] != "IsViewable", message="the window minimized")
        second = self.second_launch_returns(s)
        self.assert_forward(s, program, window)
        self.assertEqual(second.windows(), [])
        self.assertTrue(program.running())
        # Bringing the window back does not load its page again.
        self.assertEqual(len(server.events_of("load")), 1)

    def test_second_launch_shows_the_window_that_was_closed(self):
        s = self.session()
        program, window, server = self.start_primary(s)
        s.display.request_close(window)
        harness.wait_until(lambda: s.display.geometry(window)[4] == "IsUnMapped", message="the window hidden")
        self.assertTrue(program.running(), "closing the main window keeps the program running")
        self.second_launch_returns(s)
        self.assert_forward(s, program, window)
        self.assertEqual(len(server.events_of("load")), 1)

    def test_socket_of_a_killed_instance_does_not_block_a_new_start(self):
        s = self.session()
        program, window, _ = self.start_primary(s)
        tree = program.tree()
        os.kill(program.pid, signal.SIGKILL)
        program.wait(timeout=10)
        harness.stop_processes(tree[1:])
        self.assertTrue(any(name.endswith(".sock") for name in os.listdir(s.runtime_dir)),
                        "the killed instance left its socket behind")
        again, _, _ = self.start_primary(s)
        self.assertTrue(again.running())


if __name__ == "__main__":
    harness.main()
