"""Downloads in the real program: the file lands in the desktop's download folder under the name the page
announced (numbered when taken) or the address's own last segment, and each finished download of the main
window is announced on the session bus. No download, in any window and however it ends, changes or removes
a file that was there before it; a name too long for the file system is shortened; what a killed program
left half-written is cleared at the next start, and nothing else is."""

import json
import os
import signal
import threading
import time
import urllib.parse

import e2e_pages
import harness
from harness import MAIN_TITLE

PREVIEW_TITLE = "텐루 미리보기"
# The download folder the desktop names; not made beforehand, as in a fresh home.
DOWNLOAD_FOLDER = "받은 자료"
REPORT = b"%PDF-1.4 report " + bytes(range(256)) * 16
PLAIN = "a b의 내용\n".encode("utf-8") * 64

# Responses the page's navigation turns into downloads; the server's own name is never the one used.
ATTACHMENTS = {
    "/files/report": 'attachment; filename="server-name.pdf"',
    "/files/a%20b.txt": "attachment",
    "/files/slow": 'attachment; filename="slow.bin"',
}
# The slow download: this much is sent at once, then nothing until the test lets it go on.
SLOW_FIRST_PART = b"x" * (256 * 1024)
SLOW_TOTAL = 64 * 1024 * 1024


class AttachmentHandler(e2e_pages._Handler):
    # Set by a test to hold the slow download after its first part.
    slow_gate = None

    def end_headers(self):
        disposition = ATTACHMENTS.get(urllib.parse.urlsplit(self.path).path)
        if disposition:
            self.send_header("Content-Disposition", disposition)
        super().end_headers()

    def do_GET(self):
        if urllib.parse.urlsplit(self.path).path != "/files/slow":
            return super().do_GET()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(SLOW_TOTAL))
        self.end_headers()
        self.wfile.write(SLOW_FIRST_PART)
        self.wfile.flush()
        (AttachmentHandler.slow_gate or threading.Event()).wait(60)


def saved_files(folder):
    """The finished files of the folder with their contents; WebKit's partial files left out."""
    if not os.path.isdir(folder):
        return {}
    files = {}
    for name in os.listdir(folder):
        if not name.endswith(".wkdownload"):
            with open(os.path.join(folder, name), "rb") as f:
                files[name] = f.read()
    return files


def write(path, content):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(content)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def entries(folder):
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else []


class Downloads(harness.TestCase):
    def start(self, s, folder_name=DOWNLOAD_FOLDER):
        with open(os.path.join(s.config_home, "user-dirs.dirs"), "w", encoding="utf-8") as f:
            f.write('XDG_DOWNLOAD_DIR="$HOME/%s"\n' % folder_name)
        dev = e2e_pages.dev_server(self, s)
        dev._server.RequestHandlerClass = AttachmentHandler
        dev.add_driven("/", "dev", title="downloads")
        dev.add("/files/report", REPORT, "application/pdf")
        program = s.launch(env={"TENRU_DEV_URL": dev.url("/")})
        program.wait_for_window(MAIN_TITLE)
        dev.ready("dev")
        return program, dev, os.path.join(s.home, folder_name)

    def test_a_taken_name_is_numbered_in_the_main_window_and_in_the_preview_and_the_old_file_stays(self):
        s = self.session()
        folder = os.path.join(s.home, DOWNLOAD_FOLDER)
        old = b"the user's own file"
        write(os.path.join(folder, "report.pdf"), old)
        write(os.path.join(folder, "server-name.pdf"), old)
        # Another browser's partial file: its name is taken as well, and it is left as it is.
        write(os.path.join(folder, "server-name (1).pdf.wkdownload"), b"someone else's half")
        program, dev, folder = self.start(s)
        company = e2e_pages.serve(s)
        company._server.RequestHandlerClass = AttachmentHandler
        company.add_driven("/app", "app", title="company app")
        company.add_driven("/preview", "preview", title="company preview")
        company.add("/files/report", REPORT, "application/pdf")

        self.assertEqual(dev.invoke("dev", "expect_download", {"name": "report.pdf"}), ("resolved", None))
        dev.run("dev", "location.assign('/files/report'); return null;")
        s.bus.wait_for("notify")
        harness.wait_until(lambda: os.path.exists(os.path.join(folder, "report (1).pdf"))
                           and read(os.path.join(folder, "report (1).pdf")) == REPORT, message="report (1).pdf")

        # The preview has no handler of the shell's: the server's name, numbered by the same rule.
        self.assertEqual(dev.invoke("dev", "set_server", {"url": company.origin()}), ("resolved", company.origin()))
        company.ready("app")
        self.assertEqual(company.invoke("app", "open_preview", {"url": company.url("/preview")}), ("resolved", None))
        program.wait_for_window(PREVIEW_TITLE)
        company.ready("preview")
        company.run("preview", "location.assign('/files/report'); return null;")
        saved = os.path.join(folder, "server-name (2).pdf")
        harness.wait_until(lambda: os.path.exists(saved) and read(saved) == REPORT, message="server-name (2).pdf")

        self.assertEqual(read(os.path.join(folder, "report.pdf")), old)
        self.assertEqual(read(os.path.join(folder, "server-name.pdf")), old)
        self.assertEqual(read(os.path.join(folder, "server-name (1).pdf.wkdownload")), b"someone else's half")
        harness.wait_until(lambda: entries(folder) == sorted([
            "report.pdf", "report (1).pdf", "server-name.pdf", "server-name (1).pdf.wkdownload", "server-name (2).pdf"]),
            message="no other file in the folder")
        # Only the main window's download was announced.
        time.sleep(0.5)
        self.assertEqual(len(s.bus.events("notify")), 1)
        self.assertTrue(program.running())

    def test_a_name_too_long_for_the_file_system_is_shortened_and_announced(self):
        s = self.session()
        program, dev, folder = self.start(s)
        # 300 bytes of Korean and an extension: with ".wkdownload" far over the file system's limit.
        name = "가" * 100 + ".pdf"
        self.assertEqual(dev.invoke("dev", "expect_download", {"name": name}), ("resolved", None))
        dev.run("dev", "location.assign('/files/report'); return null;")
        notes = s.bus.wait_for("notify")
        limit = os.pathconf(folder, "PC_NAME_MAX") - len(".wkdownload")
        kept = limit - len(".pdf".encode())
        expected = "가" * (kept // 3) + ".pdf"
        harness.wait_until(lambda: entries(folder) == [expected], message="the shortened name")
        self.assertEqual(read(os.path.join(folder, expected)), REPORT)
        self.assertEqual(notes[0]["body"], expected + " — 다운로드 폴더에 저장했어요")

        # The same name again: the number takes its room from the stem, the extension stays.
        self.assertEqual(dev.invoke("dev", "expect_download", {"name": name}), ("resolved", None))
        dev.run("dev", "location.assign('/files/report'); return null;")
        s.bus.wait_for("notify", count=2)
        numbered = "가" * ((kept - len(" (1)")) // 3) + " (1).pdf"
        harness.wait_until(lambda: entries(folder) == sorted([expected, numbered]), message="the numbered name")
        self.assertLessEqual(len(numbered.encode()), limit)

    def test_a_download_cut_short_by_a_kill_is_cleared_at_the_next_start_and_nothing_else(self):
        s = self.session()
        gate = threading.Event()
        AttachmentHandler.slow_gate = gate
        self.addCleanup(gate.set)
        program, dev, folder = self.start(s)
        # A pair of the same shape that our record does not name, and a file of another name.
        write(os.path.join(folder, "foreign.bin"), b"")
        write(os.path.join(folder, "foreign.bin.wkdownload"), b"another browser's half")
        write(os.path.join(folder, "other.txt"), b"other")
        before = {name: read(os.path.join(folder, name)) for name in entries(folder)}

        self.assertEqual(dev.invoke("dev", "expect_download", {"name": "big.bin"}), ("resolved", None))
        dev.run("dev", "location.assign('/files/slow'); return null;")
        partial = os.path.join(folder, "big.bin.wkdownload")
        harness.wait_until(lambda: os.path.exists(partial) and os.path.getsize(partial) > 0,
                           message="part of the download written")
        self.assertEqual(os.path.getsize(os.path.join(folder, "big.bin")), 0)
        # The whole program at once, as a crash of the session or the machine would end it: a web engine helper
        # that outlived the program would clean up after it.
        tree = program.tree()
        for pid in reversed(tree):
            os.kill(pid, signal.SIGKILL)
        program.wait(timeout=10)
        gate.set()
        self.assertIn("big.bin", entries(folder), "the kill left the empty file and its partial one")
        self.assertIn("big.bin.wkdownload", entries(folder))

        program = s.launch(env={"TENRU_DEV_URL": dev.url("/")})
        program.wait_for_window(MAIN_TITLE)
        self.assertEqual(entries(folder), sorted(before))
        for name, content in before.items():
            self.assertEqual(read(os.path.join(folder, name)), content, name)
        self.assertTrue(program.running())

    def test_announced_and_unnamed_downloads_land_in_the_download_folder_with_a_notification(self):
        s = self.session()
        with open(os.path.join(s.config_home, "user-dirs.dirs"), "w", encoding="utf-8") as f:
            f.write('XDG_DESKTOP_DIR="$HOME/Desktop"\nXDG_DOWNLOAD_DIR="$HOME/%s"\n' % DOWNLOAD_FOLDER)
        folder = os.path.join(s.home, DOWNLOAD_FOLDER)
        dev = e2e_pages.dev_server(self, s)
        dev._server.RequestHandlerClass = AttachmentHandler
        dev.add_driven("/", "dev", title="downloads")
        dev.add("/files/report", REPORT, "application/pdf")
        dev.add("/files/a%20b.txt", PLAIN, "text/plain; charset=utf-8")
        program = s.launch(env={"TENRU_DEV_URL": dev.url("/")})
        program.wait_for_window(MAIN_TITLE)
        dev.ready("dev")

        def download(path, announced, expected_files, count):
            if announced is not None:
                self.assertEqual(dev.invoke("dev", "expect_download", {"name": announced}), ("resolved", None))
            # A download does not replace the document, so the page keeps taking orders.
            dev.run("dev", "location.assign(%s); return null;" % json.dumps(path))
            notes = s.bus.wait_for("notify", count=count)
            try:
                harness.wait_until(lambda: saved_files(folder) == expected_files, timeout=10,
                                   message="the files %r" % sorted(expected_files))
            except AssertionError:
                self.assertEqual(sorted(saved_files(folder)), sorted(expected_files))
                raise
            return notes

        expected = {"report.pdf": REPORT}
        download("/files/report", "report.pdf", expected, 1)
        expected["report (1).pdf"] = REPORT
        download("/files/report", "report.pdf", expected, 2)
        # Without an announcement the address names the file, escapes and all.
        expected["a%20b.txt"] = PLAIN
        notes = download("/files/a%20b.txt", None, expected, 3)

        self.assertEqual([(n["summary"], n["body"]) for n in notes], [
            ("내려받기 완료", "report.pdf — 다운로드 폴더에 저장했어요"),
            ("내려받기 완료", "report (1).pdf — 다운로드 폴더에 저장했어요"),
            ("내려받기 완료", "a%20b.txt — 다운로드 폴더에 저장했어요"),
        ])
        self.assertFalse(os.path.exists(os.path.join(s.home, "Downloads")))
        self.assertTrue(program.running())


if __name__ == "__main__":
    harness.main()
