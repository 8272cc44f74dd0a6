"""Downloads of the main window's page in the real program: the file lands in the desktop's download
folder under the name the page announced (numbered when taken) or the address's own last segment, and
each finished download is announced on the session bus."""

import json
import os
import urllib.parse

import e2e_pages
import harness
from harness import MAIN_TITLE

# The download folder the desktop names; not made beforehand, as in a fresh home.
DOWNLOAD_FOLDER = "받은 자료"
REPORT = b"%PDF-1.4 report " + bytes(range(256)) * 16
PLAIN = "a b의 내용\n".encode("utf-8") * 64

# Responses the page's navigation turns into downloads; the server's own name is never the one used.
ATTACHMENTS = {
    "/files/report": 'attachment; filename="server-name.pdf"',
    "/files/a%20b.txt": "attachment",
}


class AttachmentHandler(e2e_pages._Handler):
    def end_headers(self):
        disposition = ATTACHMENTS.get(urllib.parse.urlsplit(self.path).path)
        if disposition:
            self.send_header("Content-Disposition", disposition)
        super().end_headers()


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


class Downloads(harness.TestCase):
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
