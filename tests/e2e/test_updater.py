"""The self-updater end to end: the real updater (libcurl, libsodium) through a small driver, against a
loopback HTTPS server with a certificate of our own, packages signed by the real signing tool, and an
"installed program" in a scratch folder that stands in for the running executable."""

import base64
import http.server
import json
import os
import re
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import unittest

import harness

CURRENT_VERSION = "0.1.8"
OLD_PROGRAM = b"#!/bin/sh\necho tenru 0.1.8\n"
NEW_PROGRAM = b"#!/bin/sh\necho tenru 0.1.9\n"


def without_numbers(text):
    """A failure text with its run-to-run values (ports, the network library's timings) masked."""
    return re.sub(r"[0-9]+", "#", text)


def run(argv, **options):
    return subprocess.run(argv, check=True, stdin=subprocess.DEVNULL, capture_output=True, **options)


class Routes(http.server.BaseHTTPRequestHandler):
    """Answers from the server's table: path -> (status, body, extra headers)."""

    def do_GET(self):
        self.server.requests.append(self.path)
        status, body, headers = self.server.routes.get(self.path, (404, b"not here", {}))
        self.send_response(status)
        for name, value in headers.items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class Updater(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.driver = os.path.join(harness.OPTIONS.build, "tests", "e2e", "updater_driver")
        if not os.access(cls.driver, os.X_OK):
            raise RuntimeError("updater_driver is not built: " + cls.driver)
        cls.root = tempfile.mkdtemp(prefix="tenru-updater-e2e-")
        cls.keys = {}
        for name in ("publisher", "stranger"):
            public, secret = os.path.join(cls.root, name + ".pub"), os.path.join(cls.root, name + ".key")
            run(["minisign", "-G", "-W", "-p", public, "-s", secret])
            cls.keys[name] = (public, secret)
        with open(cls.keys["publisher"][0], "rb") as file:
            cls.pubkey = base64.b64encode(file.read()).decode()

        cls.cert, cls.cert_key = harness.loopback_certificate(cls.root)
        cls.server = harness.start_https_server(Routes, cls.cert, cls.cert_key)
        cls.port = cls.server.server_address[1]

    @classmethod
    def tearDownClass(cls):
        harness.stop_https_server(cls.server)
        shutil.rmtree(cls.root, ignore_errors=True)

    def setUp(self):
        self.server.routes.clear()
        self.server.requests.clear()
        self.app_dir = tempfile.mkdtemp(prefix="app-", dir=self.root)
        self.target = os.path.join(self.app_dir, "tenru-desktop")
        with open(self.target, "wb") as file:
            file.write(OLD_PROGRAM)
        os.chmod(self.target, 0o755)

    def url(self, path):
        return "https://127.0.0.1:%d%s" % (self.port, path)

    def signed(self, name, content, key="publisher", legacy=False, comment="tenru-desktop 0.1.9"):
        """Writes the package into the scratch folder, signs it and returns the signature file's text."""
        path = os.path.join(self.root, name)
        with open(path, "wb") as file:
            file.write(content)
        argv = ["minisign", "-S", "-s", self.keys[key][1], "-m", path, "-x", path + ".minisig", "-t", comment]
        run(argv + (["-l"] if legacy else []))
        with open(path + ".minisig") as file:
            return file.read()

    def offer(self, version, package=b"", signature="", served=None):
        """Serves latest.json for the version, and the package bytes (as served, when given) under /package."""
        manifest = {"version": version, "url": self.url("/package"), "signature": signature}
        self.server.routes["/latest.json"] = (200, json.dumps(manifest).encode(), {"Content-Type": "application/json"})
        self.server.routes["/package"] = (200, package if served is None else served, {})

    def drive(self, action, endpoint=None, ca=True, pubkey=None):
        argv = [self.driver, "--endpoint", endpoint or self.url("/latest.json"), "--pubkey", pubkey or self.pubkey,
                "--version", CURRENT_VERSION, "--target", self.target]
        if ca:
            argv += ["--ca", self.cert]
        env = {k: v for k, v in os.environ.items() if "proxy" not in k.lower()}
        done = subprocess.run(argv + [action], stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=120, env=env)
        self.assertEqual(done.returncode, 0, done.stderr)
        return json.loads(done.stdout)

    def assert_program_untouched(self):
        with open(self.target, "rb") as file:
            self.assertEqual(file.read(), OLD_PROGRAM)
        self.assertEqual(os.listdir(self.app_dir), ["tenru-desktop"], "nothing left beside the program")

    def test_no_newer_version_is_no_update(self):
        signature = self.signed("same.bin", NEW_PROGRAM)
        for version in ("0.1.8", "0.1.7", "0.1.8-rc.1", "0.1.8+build.9", "0.0.99"):
            with self.subTest(version=version):
                self.offer(version, NEW_PROGRAM, signature)
                self.assertEqual(self.drive("check"), {"update": None})
                self.assertEqual(self.drive("install"), {"rejected": "no_update"})
                self.assertNotIn("/package", self.server.requests, "nothing downloaded without an update")
                self.assert_program_untouched()

    def test_newer_version_is_offered_and_install_checks_again(self):
        signature = self.signed("next.bin", NEW_PROGRAM)
        for version in ("0.1.9", "0.2.0-beta.1", "0.1.10", "1.0.0"):
            with self.subTest(version=version):
                self.offer(version, NEW_PROGRAM, signature)
                self.assertEqual(self.drive("check"), {"update": version})
        # A redirect to another https address is followed.
        self.offer("0.1.9", NEW_PROGRAM, signature)
        self.server.routes["/moved.json"] = (302, b"", {"Location": self.url("/latest.json")})
        self.assertEqual(self.drive("check", endpoint=self.url("/moved.json")), {"update": "0.1.9"})
        # The version seen by a check is not trusted later: withdrawn meanwhile, install finds nothing.
        self.offer("0.1.8", NEW_PROGRAM, signature)
        self.server.requests.clear()
        self.assertEqual(self.drive("install"), {"rejected": "no_update"})
        self.assertEqual(self.server.requests, ["/latest.json"])
        self.assert_program_untouched()

    def test_failed_checks_reach_the_caller_with_the_updater_text(self):
        closed = socket.socket()
        closed.bind(("127.0.0.1", 0))
        closed_port = closed.getsockname()[1]
        closed.close()
        big = json.dumps({"version": "0.1.9", "url": self.url("/package"), "signature": "x" * 70000}).encode()
        fetch_failed = "the update manifest could not be fetched: "
        cases = [
            ("unreachable", {"endpoint": "https://127.0.0.1:%d/latest.json" % closed_port}, None, fetch_failed),
            ("not found", {}, (404, b"gone", {}), fetch_failed),
            ("server error", {}, (500, b"oops", {}), fetch_failed),
            ("not JSON", {}, (200, b"<html>maintenance</html>", {}),
             "the update manifest cannot be read: it is not a JSON object"),
            ("fields missing", {}, (200, b'{"version": "0.1.9"}', {}),
             "the update manifest cannot be read: it needs the texts"),
            ("package over http", {}, (200, json.dumps({"version": "0.1.9", "url": "http://127.0.0.1/p",
                                                         "signature": self.signed("s.bin", b"s")}).encode(), {}),
             "the update manifest cannot be read: its package address is not an https address"),
            ("too large", {}, (200, big, {}), fetch_failed + "it is larger than 64 KiB"),
            # The certificate is checked: without our bundle the loopback server is a stranger.
            ("untrusted certificate", {"ca": False}, None, fetch_failed + "SSL certificate problem"),
            # A redirect may not leave TLS.
            ("redirect to http", {"endpoint": self.url("/plain.json")}, None, fetch_failed),
            ("endpoint over http", {"endpoint": "http://127.0.0.1:%d/latest.json" % self.port}, None,
             "the update endpoint is not an https address"),
        ]
        self.server.routes["/plain.json"] = (302, b"", {"Location": "http://127.0.0.1:%d/latest.json" % self.port})
        for name, options, answer, expected in cases:
            with self.subTest(case=name):
                self.offer("0.1.9", NEW_PROGRAM, self.signed("next.bin", NEW_PROGRAM))
                if answer:
                    self.server.routes["/latest.json"] = answer
                checked = self.drive("check", **options)
                self.assertIn("error", checked)
                self.assertTrue(checked["error"].startswith(expected), checked["error"])
                # The install fails the same way; only the texts' ports and timings may differ.
                installed = self.drive("install", **options)
                self.assertEqual(list(installed), ["rejected"], installed)
                self.assertEqual(without_numbers(installed["rejected"]), without_numbers(checked["error"]))
                self.assert_program_untouched()

    def test_package_that_does_not_verify_is_refused_and_the_program_stays(self):
        good = self.signed("next.bin", NEW_PROGRAM)
        tampered = NEW_PROGRAM.replace(b"0.1.9", b"6.6.6")
        lines = good.splitlines(keepends=True)
        forged_comment = "".join(lines[:2] + ["trusted comment: tenru-desktop 9.9.9\n"] + lines[3:])
        cases = [
            ("tampered package", good, tampered, "the update package's signature does not verify"),
            ("appended bytes", good, NEW_PROGRAM + b"rm -rf ~\n", "the update package's signature does not verify"),
            ("signed by another key", self.signed("stray.bin", NEW_PROGRAM, key="stranger"), NEW_PROGRAM,
             "the update package is signed with another key"),
            ("signature of another file", self.signed("other.bin", OLD_PROGRAM), NEW_PROGRAM,
             "the update package's signature does not verify"),
            ("legacy signature, tampered", self.signed("legacy.bin", NEW_PROGRAM, legacy=True), tampered,
             "the update package's signature does not verify"),
            ("trusted comment changed", forged_comment, NEW_PROGRAM,
             "the update signature's trusted comment does not verify"),
        ]
        # A genuine signature that names another release than the one the manifest offers.
        for comment in ("tenru-desktop 0.1.7", "tenru-desktop 0.1.90", "tenru-desktop 0.1.9 ", "tenru-desktop  0.1.9",
                        "Tenru-desktop 0.1.9", "other-product 0.1.9", "0.1.9", "tenru-desktop 0.1.9+rebuilt",
                        "timestamp:1700000000\tfile:next.bin\thashed"):
            cases.append(("signed as %r" % comment, self.signed("as.bin", NEW_PROGRAM, comment=comment), NEW_PROGRAM,
                          "the update package is not signed as tenru-desktop 0.1.9"))
        for name, signature, served, expected in cases:
            with self.subTest(case=name):
                self.offer("0.1.9", NEW_PROGRAM, signature, served=served)
                self.assertEqual(self.drive("install"), {"rejected": expected})
                self.assert_program_untouched()
        self.offer("0.1.9", NEW_PROGRAM, good)
        self.server.routes["/package"] = (404, b"gone", {})
        rejected = self.drive("install")["rejected"]
        self.assertTrue(rejected.startswith("the update package could not be downloaded: "), rejected)
        self.assert_program_untouched()

    def test_a_key_with_a_byte_outside_base64_is_refused_as_the_signing_tool_refuses_it(self):
        # Some Base64 decoders read any byte from 0x80 up as the digit '/'; a key line changed that way would
        # still decode to the publisher's key. It needs a key line that holds a '/'.
        folder = tempfile.mkdtemp(prefix="slash-", dir=self.root)
        public, secret = os.path.join(folder, "slash.pub"), os.path.join(folder, "slash.key")
        for _ in range(60):
            for path in (public, secret):
                if os.path.exists(path):
                    os.remove(path)
            run(["minisign", "-G", "-W", "-p", public, "-s", secret])
            with open(public, "rb") as file:
                key_file = file.read()
            if b"/" in key_file.splitlines()[1]:
                break
        else:
            self.fail("no key line with a '/' was made")
        comment_line, key_line = key_file.splitlines()[:2]
        tampered_file = comment_line + b"\n" + key_line.replace(b"/", b"\xff", 1) + b"\n"
        tampered = os.path.join(folder, "tampered.pub")
        with open(tampered, "wb") as file:
            file.write(tampered_file)

        package = os.path.join(folder, "next.bin")
        with open(package, "wb") as file:
            file.write(NEW_PROGRAM)
        run(["minisign", "-S", "-s", secret, "-m", package, "-x", package + ".minisig", "-t", "tenru-desktop 0.1.9"])
        with open(package + ".minisig") as file:
            signature = file.read()
        verify = ["minisign", "-V", "-m", package, "-x", package + ".minisig", "-p"]
        self.assertEqual(subprocess.run(verify + [public], stdin=subprocess.DEVNULL, capture_output=True).returncode, 0)
        self.assertNotEqual(subprocess.run(verify + [tampered], stdin=subprocess.DEVNULL, capture_output=True).returncode, 0,
                            "the signing tool refuses the changed key")

        self.offer("0.1.9", NEW_PROGRAM, signature)
        self.assertEqual(self.drive("install", pubkey=base64.b64encode(tampered_file).decode()),
                         {"rejected": "the updater's public key is not valid: the key line is not a Base64 key record"})
        self.assert_program_untouched()
        self.assertEqual(self.drive("install", pubkey=base64.b64encode(key_file).decode()), {"installed": "0.1.9"})

    def test_verified_package_replaces_the_program(self):
        for legacy in (False, True):
            with self.subTest(legacy=legacy):
                self.setUp()
                self.offer("0.1.9", NEW_PROGRAM, self.signed("next.bin", NEW_PROGRAM, legacy=legacy))
                old_inode = os.stat(self.target).st_ino
                self.assertEqual(self.drive("install"), {"installed": "0.1.9"})
                with open(self.target, "rb") as file:
                    self.assertEqual(file.read(), NEW_PROGRAM)
                mode = os.stat(self.target).st_mode
                self.assertTrue(mode & stat.S_IXUSR, oct(mode))
                # Renamed into place, not written over: a running program keeps its own file.
                self.assertNotEqual(os.stat(self.target).st_ino, old_inode)
                self.assertEqual(os.listdir(self.app_dir), ["tenru-desktop"])
                self.assertEqual(run([self.target]).stdout, b"tenru 0.1.9\n")

    def test_a_release_made_by_the_publishers_script_installs(self):
        built = os.path.join(self.root, "built-program")
        with open(built, "wb") as file:
            file.write(NEW_PROGRAM)
        out = os.path.join(self.root, "release")
        script = os.path.join(harness.OPTIONS.source, "tools", "make_release.py")
        run([sys.executable, script, "--program", built, "--secret-key", self.keys["publisher"][1],
             "--url", self.url("/package"), "--version", "0.1.9", "--out", out])
        self.assertEqual(sorted(os.listdir(out)), ["latest.json", "tenru-desktop-0.1.9", "tenru-desktop-0.1.9.minisig"])
        with open(os.path.join(out, "latest.json"), "rb") as file:
            manifest = file.read()
        self.assertEqual(json.loads(manifest)["version"], "0.1.9")
        self.assertIn("trusted comment: tenru-desktop 0.1.9\n", json.loads(manifest)["signature"])
        with open(os.path.join(out, "tenru-desktop-0.1.9"), "rb") as file:
            package = file.read()
        self.server.routes["/latest.json"] = (200, manifest, {})
        self.server.routes["/package"] = (200, package, {})
        self.assertEqual(self.drive("install"), {"installed": "0.1.9"})
        with open(self.target, "rb") as file:
            self.assertEqual(file.read(), NEW_PROGRAM)
        # The same release offered as a newer version is refused.
        offered = json.loads(manifest)
        offered["version"] = "0.2.0"
        self.server.routes["/latest.json"] = (200, json.dumps(offered).encode(), {})
        self.assertEqual(self.drive("install"), {"rejected": "the update package is not signed as tenru-desktop 0.2.0"})
        # The script refuses what the program could not read.
        for argv in (["--version", "0.2"], ["--url", "http://127.0.0.1/p"]):
            with self.subTest(argv=argv):
                done = subprocess.run([sys.executable, script, "--program", built, "--secret-key",
                                       self.keys["publisher"][1], "--url", self.url("/package"), "--out", out] + argv,
                                      stdin=subprocess.DEVNULL, capture_output=True)
                self.assertNotEqual(done.returncode, 0)

    def test_unwritable_program_folder_leaves_the_program_untouched(self):
        if os.geteuid() == 0:
            # Root writes into any folder; a folder that does not exist shows the same path instead.
            self.target = os.path.join(self.app_dir, "missing", "tenru-desktop")
        else:
            os.chmod(self.app_dir, 0o555)
            self.addCleanup(os.chmod, self.app_dir, 0o755)
        self.offer("0.1.9", NEW_PROGRAM, self.signed("next.bin", NEW_PROGRAM))
        rejected = self.drive("install")["rejected"]
        self.assertTrue(rejected.startswith("the update cannot be written beside the installed program: "), rejected)
        self.assertNotIn("/package", self.server.requests, "nothing downloaded that could not be kept")


if __name__ == "__main__":
    harness.main()
