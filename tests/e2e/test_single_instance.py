"""One running instance per user: a second launch hands over to the first, which brings its window
back, and the second process ends with status 0. A dead instance's socket does not block a start. The
guard fails closed: silent or trickling clients on its socket, a folder in the socket's place and a
fallback folder taken by another user never let a second main window open."""

import os
import signal
import socket
import threading
import time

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
        os.makedirs(elsewhere, exist_ok=True)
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


    def socket_path(self, s):
        return os.path.join(s.runtime_dir, harness.BUNDLE_ID + ".sock")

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


if __name__ == "__main__":
    harness.main()
