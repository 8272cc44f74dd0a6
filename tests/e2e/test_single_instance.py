"""One running instance per user: a second launch hands over to the first, which brings its window
back, and the second process ends with status 0. A dead instance's socket does not block a start. The
guard fails closed: silent or trickling clients on its socket, a folder in the socket's place, whatever
stands at the guard's names and a fallback folder taken by another user never let a second main window
open; with no private folder at all a launch ends with the start-failure status."""

import os
import signal
import socket
import threading
import time

import harness
from harness import MAIN_TITLE


class SingleInstance(harness.TestCase):
    def start_primary(self, s, env=None):
        server = s.server()
        server.add_page("/dev.html", harness.page("dev page"))
        program = s.launch(env=dict(env or {}, TENRU_DEV_URL=server.url("/dev.html")))
        window = program.wait_for_window(MAIN_TITLE)
        server.wait_for_event("load")
        return program, window, server

    def second_launch_returns(self, s, env=None):
        elsewhere = os.path.join(s.root, "elsewhere")
        os.makedirs(elsewhere, exist_ok=True)
        second = s.launch(args=["--some-argument", "second"], cwd=elsewhere, env=env)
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
        self.assertTrue(os.path.exists(self.socket_path(s)), "the killed instance left its socket behind")
        again, _, _ = self.start_primary(s)
        self.assertTrue(again.running())

    def socket_path(self, s):
        return os.path.join(s.runtime_dir, harness.BUNDLE_ID, "handover.sock")

    def test_silent_and_trickling_clients_do_not_keep_a_launch_from_handing_over(self):
        s = self.session()
        program, window, server = self.start_primary(s)
        clients = []
        stop = threading.Event()
        for _ in range(3):
            silent = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            silent.connect(self.socket_path(s))
            clients.append(silent)
        trickling = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        trickling.connect(self.socket_path(s))
        clients.append(trickling)

        def trickle():
            # One byte of a well-formed start every 1.5 s, for longer than any launch waits.
            for byte in b"tenru-handover-1\n" * 4:
                if stop.wait(1.5):
                    return
                try:
                    trickling.send(bytes([byte]))
                except OSError:
                    return
        feeder = threading.Thread(target=trickle, daemon=True)
        feeder.start()
        try:
            s.display.minimize(window)
            harness.wait_until(lambda: s.display.geometry(window)[4] != "IsViewable", message="the window minimized")
            # Served past the hostile clients: the launch hands over instead of starting a second instance.
            second = self.second_launch_returns(s)
            self.assert_forward(s, program, window)
            self.assertEqual(second.windows(), [])
            # A launch while the hostile clients have been cut off works the same.
            time.sleep(2.5)
            self.second_launch_returns(s)
            self.assertEqual(program.windows(MAIN_TITLE), [window], "no second window")
        finally:
            stop.set()
            for client in clients:
                client.close()
        self.assertTrue(program.running())
        self.assertEqual(len(server.events_of("load")), 1)

    def test_a_folder_in_place_of_the_socket_ends_the_second_launch(self):
        s = self.session()
        blocker = self.socket_path(s)
        os.makedirs(os.path.join(blocker, "something"))
        os.chmod(os.path.dirname(blocker), 0o700)
        program, window, server = self.start_primary(s)
        elsewhere = os.path.join(s.root, "elsewhere")
        os.makedirs(elsewhere)
        second = s.launch(args=["second"], cwd=elsewhere)
        status = second.wait(timeout=60)
        self.assertNotEqual(status, 0)
        self.assertIn("텐루 데스크톱을 시작하지 못했어요", second.stderr_text())
        self.assertEqual(second.windows(), [])
        self.assertEqual(program.windows(MAIN_TITLE), [window], "no second window")
        self.assertTrue(os.path.isdir(os.path.join(blocker, "something")), "the folder is left as it was")
        self.assertTrue(program.running())
        self.assertIn("single-instance guard", program.stderr_text())

    def test_a_fallback_folder_of_another_user_is_never_used(self):
        s = self.session()
        # A runtime folder that others may enter, and the fallback name in the temporary folder taken by
        # another user (who may be waiting in it with a socket of their own).
        shared_runtime = os.path.join(s.root, "shared-runtime")
        os.makedirs(shared_runtime)
        os.chmod(shared_runtime, 0o755)
        tmp = os.path.join(s.root, "tmp")
        os.makedirs(tmp)
        os.chmod(tmp, 0o1777)
        squatted = os.path.join(tmp, "%s-%d" % (harness.BUNDLE_ID, os.getuid()))
        os.makedirs(squatted)
        os.chmod(squatted, 0o777)
        if os.getuid() == 0:
            os.chown(squatted, 65534, 65534)
        env = {"XDG_RUNTIME_DIR": shared_runtime, "TMPDIR": tmp}
        server = s.server()
        server.add_page("/dev.html", harness.page("dev page"))
        env["TENRU_DEV_URL"] = server.url("/dev.html")
        program = s.launch(env=env)
        window = program.wait_for_window(MAIN_TITLE)
        server.wait_for_event("load")
        self.assertEqual(os.listdir(squatted), [], "nothing of ours in the other user's folder")
        self.assertFalse([name for name in os.listdir(shared_runtime) if name.startswith(harness.BUNDLE_ID)],
                         "nothing of ours in a folder others may enter")

        s.display.minimize(window)
        harness.wait_until(lambda: s.display.geometry(window)[4] != "IsViewable", message="the window minimized")
        second = s.launch(args=["second"], env=env)
        self.assertEqual(second.wait(timeout=30), 0, second.stderr_text())
        self.assert_forward(s, program, window)
        self.assertEqual(len(server.events_of("load")), 1)

    # What stands at the guard's names, made before the first launch: at the name of the lock file of
    # earlier versions, and in the place of the guard's own folder (which is then passed over for the
    # temporary folder). Neither lets a launch run unguarded.
    LAYOUTS = (
        ("a full folder at the old lock name", harness.BUNDLE_ID + ".lock", "folder"),
        ("a link to nowhere at the old lock name", harness.BUNDLE_ID + ".lock", "link"),
        ("a full folder others may enter in the guard folder's place", harness.BUNDLE_ID, "folder"),
        ("a link to nowhere in the guard folder's place", harness.BUNDLE_ID, "link"),
    )

    def test_nothing_at_the_guards_names_makes_a_launch_run_unguarded(self):
        for layout, name, kind in self.LAYOUTS:
            with self.subTest(layout):
                s = self.session()
                try:
                    self.check_guarded_with(s, name, kind)
                finally:
                    s.close()

    def check_guarded_with(self, s, name, kind):
        place = os.path.join(s.runtime_dir, name)
        nowhere = os.path.join(s.root, "nowhere")
        if kind == "folder":
            os.makedirs(os.path.join(place, "something"))
            os.chmod(place, 0o755)
        else:
            os.symlink(nowhere, place)
        tmp = os.path.join(s.root, "tmp")
        os.makedirs(tmp)
        env = {"TMPDIR": tmp}
        program, window, server = self.start_primary(s, env)
        s.display.minimize(window)
        harness.wait_until(lambda: s.display.geometry(window)[4] != "IsViewable", message="the window minimized")
        second = self.second_launch_returns(s, env)
        self.assert_forward(s, program, window)
        self.assertEqual(second.windows(), [])
        self.assertEqual(len(server.events_of("load")), 1)
        if kind == "folder":
            self.assertEqual(os.listdir(place), ["something"], "what stood there is left as it was")
        else:
            self.assertEqual(os.readlink(place), nowhere, "what stood there is left as it was")

    def test_with_no_private_folder_a_launch_ends_with_the_start_failure_status(self):
        s = self.session()
        tmp = os.path.join(s.root, "tmp")
        os.makedirs(tmp)
        os.symlink(os.path.join(s.root, "nowhere"), os.path.join(s.runtime_dir, harness.BUNDLE_ID))
        leaf = "%s-%d" % (harness.BUNDLE_ID, os.getuid())
        for taken in (os.path.join(tmp, leaf), os.path.join(s.cache_home, leaf)):
            with open(taken, "w") as f:
                f.write("taken")
        program = s.launch(env={"TMPDIR": tmp})
        self.assertEqual(program.wait(timeout=60), 101)
        message = program.stderr_text()
        self.assertIn("텐루 데스크톱을 시작하지 못했어요", message)
        self.assertIn(os.path.join(s.runtime_dir, harness.BUNDLE_ID), message)
        self.assertEqual(program.windows(), [])


if __name__ == "__main__":
    harness.main()
