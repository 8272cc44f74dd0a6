"""The page's update commands in the real program: a copy of it whose built-in update endpoint and public key
name a loopback HTTPS server and a key pair of the test's own (the same bytes, patched in place), packages
signed by the real signing tool, and the copy's own folder as the installed program. The certificate of
the loopback server is made the system's only trusted one for the program, in a mount namespace of its own.

Shown here: a package signed for an older release is refused under a newer manifest version; two installs
that overlap leave no temporary file; an install restarts the program from its main loop, with no child of
the old program left as a zombie of the new one and no descriptor carried across; and a second launch
brings the window forward at once while update checks hang on a server that never answers."""

import base64
import collections
import hashlib
import http.server
import json
import os
import shutil
import subprocess
import tempfile
import threading
import time

import e2e_pages
import harness
from harness import MAIN_TITLE

BUILT_IN_HOST = b'"updates.tenru.chat"'
CA_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"
NEWER = "0.1.9"


def run(argv):
    return subprocess.run(argv, check=True, stdin=subprocess.DEVNULL, capture_output=True)


def built_in_public_key():
    with open(os.path.join(harness.OPTIONS.source, "config", "app.json"), encoding="utf-8") as f:
        return json.load(f)["update_public_key"].encode()


class Routes(http.server.BaseHTTPRequestHandler):
    """Answers from the server's table; the package waits for the server's gate after its first part."""

    def do_GET(self):
        self.server.requests.append(self.path)
        status, body = self.server.routes.get(self.path, (404, b"not here"))
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.path == "/package" and self.server.gate is not None:
            self.wfile.write(body[:4096])
            self.wfile.flush()
            self.server.gate.wait(60)
            body = body[4096:]
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def descriptors(pid):
    """What the process's descriptors lead to, counted by kind: files by path, the rest by type."""
    kinds = collections.Counter()
    folder = "/proc/%d/fd" % pid
    for fd in os.listdir(folder):
        try:
            target = os.readlink(os.path.join(folder, fd))
        except OSError:
            continue
        kinds[target.split(":[")[0] if ":[" in target else target] += 1
    return kinds


def process_states(pid):
    states = []
    for child in harness.process_tree(pid):
        try:
            with open("/proc/%d/stat" % child) as f:
                stat = f.read()
            with open("/proc/%d/cmdline" % child, "rb") as f:
                command = f.read().split(b"\0")[0].decode(errors="replace")
        except OSError:
            continue
        states.append((child, stat.rsplit(")", 1)[1].split()[0], command))
    return states


def zombie_children(pid):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except (OSError, IndexError):
            continue
        if int(fields[1]) == pid and fields[0] == "Z":
            found.append(int(entry))
    return found


class Restart(harness.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="te2e-restart-")
        cls.public, cls.secret = os.path.join(cls.root, "key.pub"), os.path.join(cls.root, "key.sec")
        run(["minisign", "-G", "-W", "-p", cls.public, "-s", cls.secret])
        with open(cls.public, "rb") as f:
            cls.pubkey = base64.b64encode(f.read())
        cls.cert, cert_key = harness.loopback_certificate(cls.root)
        cls.server = harness.start_https_server(Routes, cls.cert, cert_key)
        cls.server.gate = None

    @classmethod
    def tearDownClass(cls):
        harness.stop_https_server(cls.server)
        shutil.rmtree(cls.root, ignore_errors=True)

    def setUp(self):
        self.server.routes.clear()
        self.server.requests.clear()
        self.server.gate = None

    def install_copy(self, s, port):
        """The program with the loopback endpoint and our key built in, in a folder of its own with nothing
        but its web-process extension, which gives its pages their bridge."""
        with open(harness.OPTIONS.program, "rb") as f:
            data = f.read()
        host = ('"127.0.0.1:%d"' % port).encode().ljust(len(BUILT_IN_HOST), b" ")
        key = built_in_public_key()
        self.assertEqual(len(self.pubkey), len(key))
        self.assertGreater(data.count(BUILT_IN_HOST), 0)
        self.assertGreater(data.count(key), 0)
        data = data.replace(BUILT_IN_HOST, host).replace(key, self.pubkey)
        folder = os.path.join(s.root, "installed")
        os.makedirs(folder)
        program = os.path.join(folder, "tenru-desktop")
        with open(program, "wb") as f:
            f.write(data)
        os.chmod(program, 0o755)
        extensions = "web-extensions"
        shutil.copytree(os.path.join(os.path.dirname(harness.OPTIONS.program), extensions), os.path.join(folder, extensions))
        # Our certificate is the only one the program trusts, in its own view of the file system.
        wrapper = os.path.join(s.root, "with-loopback-ca")
        with open(wrapper, "w") as f:
            f.write('#!/bin/sh\nexec unshare -m sh -c \'mount --bind "$0" %s && exec "$@"\' "%s" "%s"\n'
                    % (CA_BUNDLE, self.cert, program))
        os.chmod(wrapper, 0o755)
        return folder, program, wrapper, data

    def sign(self, content, comment):
        path = os.path.join(self.root, "package-%d" % time.monotonic_ns())
        with open(path, "wb") as f:
            f.write(content)
        run(["minisign", "-S", "-s", self.secret, "-m", path, "-x", path + ".minisig", "-t", comment])
        with open(path + ".minisig") as f:
            return f.read()

    def offer(self, version, package, signature):
        url = "https://127.0.0.1:%d/package" % self.server.server_address[1]
        manifest = {"version": version, "url": url, "signature": signature}
        self.server.routes["/latest.json"] = (200, json.dumps(manifest).encode())
        self.server.routes["/package"] = (200, package)

    def start(self, s, executable):
        dev = e2e_pages.dev_server(self, s)
        dev.add_driven("/", "dev", title="updates")
        program = s.launch(env={"TENRU_DEV_URL": dev.url("/")}, executable=executable)
        program.wait_for_window(MAIN_TITLE)
        try:
            return program, dev, dev.ready("dev")
        except AssertionError:
            raise AssertionError("the page never came; status %r; stderr:\n%s" % (program.process.poll(), program.stderr_text()))

    def test_an_older_signed_release_under_a_newer_version_is_refused(self):
        s = self.session()
        folder, program_file, wrapper, data = self.install_copy(s, self.server.server_address[1])
        # A genuine package of ours, signed for 0.1.7, offered as 0.1.9 by a manifest nobody signs.
        self.offer(NEWER, data, self.sign(data, "tenru-desktop 0.1.7"))
        program, dev, _ = self.start(s, wrapper)
        self.assertEqual(dev.invoke("dev", "update_check"), ("resolved", NEWER))
        before = digest(program_file)
        inode = os.stat(program_file).st_ino
        self.assertEqual(dev.invoke("dev", "update_install"),
                         ("rejected", "the update package is not signed as tenru-desktop " + NEWER))
        self.assertIn("/package", self.server.requests)
        self.assertEqual(os.stat(program_file).st_ino, inode)
        self.assertEqual(digest(program_file), before)
        self.assertEqual(sorted(os.listdir(folder)), ["tenru-desktop", "web-extensions"])
        self.assertTrue(program.running())

    def test_overlapping_installs_leave_nothing_and_the_restart_leaves_no_zombie_or_descriptor(self):
        s = self.session()
        folder, program_file, wrapper, data = self.install_copy(s, self.server.server_address[1])
        self.offer(NEWER, data, self.sign(data, "tenru-desktop " + NEWER))
        self.server.gate = threading.Event()
        self.addCleanup(self.server.gate.set)
        program, dev, first_document = self.start(s, wrapper)
        # The program's own descriptors once its page is up, before any update work.
        time.sleep(1.0)
        fresh = descriptors(program.pid)

        dev.run("dev", "window.first = invoke('update_install'); return null;")
        harness.wait_until(lambda: "/package" in self.server.requests, message="the first install downloading")
        partial = [name for name in os.listdir(folder) if name not in ("tenru-desktop", "web-extensions")]
        self.assertEqual(len(partial), 1, partial)
        self.assertEqual(dev.run("dev", "return await within(invoke('update_install'), 30000);"),
                         {"outcome": "rejected", "value": "another update is being installed"})
        self.assertEqual(self.server.requests.count("/package"), 1, "the second install downloads nothing")

        old_helpers = set(harness.process_tree(program.pid)[1:])
        self.server.gate.set()
        try:
            restarted = dev.ready("dev", after=first_document, timeout=60)
        except AssertionError:
            raise AssertionError("no page after the restart; requests %r; processes %r; status %r; stderr:\n%s" % (
                self.server.requests, process_states(program.pid), program.process.poll(), program.stderr_text()))
        self.assertNotEqual(restarted["doc"], first_document["doc"])
        self.assertTrue(program.running(), "the restart keeps the process: the same program file runs anew")
        # The new program runs from the installed file.
        self.assertEqual(os.stat("/proc/%d/exe" % program.pid).st_ino, os.stat(program_file).st_ino)
        self.assertEqual(sorted(os.listdir(folder)), ["tenru-desktop", "web-extensions"], "no partial package left beside the program")
        with open(program_file, "rb") as f:
            self.assertEqual(f.read(), data)

        # The old program's helpers end as their connections close, and the new program reaps them.
        harness.wait_until(lambda: not [c for c in harness.process_tree(program.pid)[1:] if c in old_helpers],
                           timeout=15, message="the old program's helpers gone")
        after = descriptors(program.pid)
        extra = after - fresh
        self.assertEqual(extra, collections.Counter(), "descriptors beyond a fresh start's: %r (fresh %r)"
                         % (dict(extra), dict(fresh)))
        self.assertEqual(zombie_children(program.pid), [])

    def test_a_second_launch_is_served_at_once_while_update_checks_hang(self):
        s = self.session()
        silent, _ = harness.silent_listener(self, backlog=16)
        held = []
        def accept():
            while True:
                try:
                    connection, _ = silent.accept()
                except OSError:
                    return
                held.append(connection)
        threading.Thread(target=accept, daemon=True).start()
        self.addCleanup(lambda: [c.close() for c in held])
        folder, program_file, wrapper, data = self.install_copy(s, silent.getsockname()[1])
        program, dev, _ = self.start(s, program_file)
        window = program.wait_for_window(MAIN_TITLE)
        dev.run("dev", "for (var i = 0; i < 4; i++) invoke('update_check'); return null;")
        harness.wait_until(lambda: len(held) >= 4, message="four checks waiting on the silent server")
        s.display.minimize(window)
        harness.wait_until(lambda: s.display.geometry(window)[4] != "IsViewable", message="the window minimized")

        started = time.monotonic()
        second = s.launch(args=["second"])
        self.assertEqual(second.wait(timeout=30), 0, second.stderr_text())
        # The checks give up only after a minute; the window must not wait for any of them.
        harness.wait_until(lambda: s.display.geometry(window)[4] == "IsViewable", timeout=10,
                           message="the window shown again")
        harness.wait_until(lambda: s.display.active_window() == window, timeout=10, message="the window focused")
        print("window forward %.2f s after the second launch" % (time.monotonic() - started))
        self.assertEqual(len(held), 4, "the checks are still waiting")


if __name__ == "__main__":
    harness.main()
