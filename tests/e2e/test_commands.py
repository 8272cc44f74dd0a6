"""Every page command called by a page at the development origin through the real bridge, with its
effects seen from outside the program: notifications and the badge on the session bus, the opener
through a default handler of the test's own, the preview window on the screen; and the main window's
navigation policy handing refused addresses to the opener, without ever requesting them, while the
window keeps its page, and letting no frame start a program of the desktop."""

import json
import unittest

import e2e_pages
import harness
from harness import BUNDLE_ID, MAIN_TITLE

PREVIEW_TITLE = "텐루 미리보기"

# (command, arguments, expected answer); the answers come back in this order.
CALLS = [
    ("alive", {}, ["resolved", None]),
    ("set_badge", {"count": 7}, ["resolved", None]),
    ("set_badge", {"count": 0}, ["resolved", None]),
    ("set_badge", {"count": "5"}, None),  # an argument error; its text is checked below
    ("notify_msg", {"title": "새 메시지", "body": "본문 <b>그대로</b> & 끝"}, ["resolved", None]),
    ("open_external", {"url": "https://example.com/a?b=1#c"}, ["resolved", None]),
    ("open_external", {"url": "mailto:someone@example.com"}, ["resolved", None]),
    # Neither reaches the opener: the prefixes are exact.
    ("open_external", {"url": "ftp://example.com/"}, ["resolved", None]),
    ("open_external", {"url": "HTTPS://EXAMPLE.COM/"}, ["resolved", None]),
    # Not acceptable for the preview: the cloud over http.
    ("open_preview", {"url": "http://tenru.chat/app"}, ["resolved", None]),
    ("expect_download", {"name": "보고서.pdf"}, ["resolved", None]),
    ("update_check", {}, ["resolved", None]),
    # The updater's own reason: nothing can be fetched in this closed network.
    ("update_install", {}, None),
    ("get_server", {}, ["resolved", None]),
    ("set_server", {"url": "ftp://example.com"}, ["rejected", "https:// 로 시작하는 주소여야 해요"]),
    ("clear_server", {}, None),  # would leave for the cloud; called last, from the company page
]

CALL_ALL = """
var calls = %s, answers = [];
for (var i = 0; i < calls.length; i++) {
  var answer = await invoke(calls[i][0], calls[i][1]);
  answers.push([answer.outcome, answer.value]);
}
return answers;
"""


class PageCommands(harness.TestCase):
    def test_every_command_from_the_development_origin(self):
        s = self.session()
        opened_log = s.install_default_handler(["http", "https", "mailto"])
        dev = e2e_pages.dev_server(self, s)
        # Another loopback port: refused by the policy, since it is neither the development port nor
        # the company server.
        elsewhere = e2e_pages.serve(s)
        elsewhere.add("/page", "<!doctype html><title>elsewhere</title>")
        refused_link, refused_script = elsewhere.url("/page?via=link"), elsewhere.url("/page?via=script")
        dev.add_driven("/", "dev", title="development page", body="<a id='away' href='%s'>away</a>" % refused_link)
        company = e2e_pages.serve(s)
        company.add_driven("/app", "app", title="company app")
        company.add_driven("/preview", "preview", title="company preview")
        program = s.launch(env={"TENRU_DEV_URL": dev.url("/")})
        program.wait_for_window(MAIN_TITLE)
        dev_document = dev.ready("dev")

        calls = [(name, args) for name, args, _ in CALLS[:-1]]
        answers = dev.run("dev", CALL_ALL % json.dumps(calls))
        for (name, args, expected), answer in zip(CALLS, answers):
            with self.subTest(command=name, args=args):
                if expected is not None:
                    self.assertEqual(answer, expected)
        self.assertEqual(answers[3][0], "rejected")
        self.assertTrue(answers[3][1].startswith("invalid args `count` for command `set_badge`: "), answers[3][1])
        self.assertEqual(answers[12][0], "rejected")
        self.assertTrue(isinstance(answers[12][1], str) and answers[12][1], answers[12])
        self.assertTrue(program.running(), "a failed install does not restart or end the program")

        notes = s.bus.wait_for("notify")
        self.assertEqual([(n["summary"], n["body"]) for n in notes], [("새 메시지", "본문 <b>그대로</b> & 끝")])
        self.assertEqual(notes[0]["hints"].get("desktop-entry"), BUNDLE_ID)
        badges = s.bus.wait_for("launcher_update", count=2)
        self.assertEqual([(b["uri"], b["properties"]["count"]["value"], b["properties"]["count-visible"]["value"])
                          for b in badges],
                         [("application://%s.desktop" % BUNDLE_ID, 7, True), ("application://%s.desktop" % BUNDLE_ID, 0, False)])

        # Refused top-level addresses, by link and by script, go to the opener; the page stays. One at a
        # time: a navigation that starts before the last one has begun takes its place.
        dev.run("dev", "document.getElementById('away').click();")
        harness.wait_until(lambda: refused_link in self.opened(opened_log), message="the refused link opened")
        dev.run("dev", "location.href = %s;" % json.dumps(refused_script))
        expected_opened = ["https://example.com/a?b=1#c", "mailto:someone@example.com", refused_link, refused_script]
        harness.wait_until(lambda: len(self.opened(opened_log)) >= len(expected_opened), message="the opened addresses")
        self.assertEqual(sorted(self.opened(opened_log)), sorted(expected_opened))
        self.assertEqual(elsewhere.requested("/"), [], "a refused address was requested")
        self.assertEqual(dev.run("dev", "return location.href;"), dev.url("/"))
        self.assertEqual(len(dev.events_of("ready", "dev")), 1, "the development page was never replaced")
        self.assertEqual(program.windows(PREVIEW_TITLE), [])

        # A company server makes its pages acceptable for the preview window.
        self.assertEqual(dev.invoke("dev", "set_server", {"url": company.origin()}), ("resolved", company.origin()))
        dev.wait_for_event("pagehide", lambda e: e["doc"] == dev_document["doc"])
        company.ready("app")
        self.assertEqual(company.invoke("app", "open_preview", {"url": company.url("/preview?n=1")}), ("resolved", None))
        preview = program.wait_for_window(PREVIEW_TITLE)
        first = company.ready("preview")
        self.assertEqual(first["href"], company.url("/preview?n=1"))
        harness.wait_until(lambda: (s.display.geometry(preview) or [None] * 5)[4] == "IsViewable",
                           message="the preview on screen")
        # The inner size is the page's; the window's own title bar comes on top of it.
        self.assertEqual(company.run("preview", "return [innerWidth, innerHeight];"), [980, 740])

        self.assertEqual(company.invoke("app", "open_preview", {"url": company.url("/preview?n=2")}), ("resolved", None))
        second = company.ready("preview", after=first)
        self.assertEqual(second["href"], company.url("/preview?n=2"))
        self.assertEqual(program.windows(PREVIEW_TITLE), [preview], "one preview window, re-targeted")

        self.assertEqual(company.invoke("app", "clear_server"), ("resolved", None))
        self.assertEqual(company.invoke("preview", "get_server"), ("resolved", None))
        self.assertTrue(program.running())

    def test_frames_start_no_program_and_a_click_on_a_mail_link_does(self):
        s = self.session()
        opened_log = s.install_default_handler(["someapp", "mailto"])
        dev = e2e_pages.dev_server(self, s)
        other = s.server()
        # Each way a frame of another origin could hand an address to the desktop without a click.
        vectors = {
            "/inner-frame": "<iframe src='someapp:inner-frame'></iframe>",
            "/mail-frame": "<iframe src='mailto:frame@example.com'></iframe>",
            "/refresh": "<meta http-equiv='refresh' content='0;url=someapp:refresh'>",
            "/script": "<script>addEventListener('load', function () { location.href = 'someapp:script'; });</script>",
        }
        for path, body in vectors.items():
            other.add_page(path, harness.page(path, body=body))
        frames = "".join("<iframe src='%s'></iframe>" % other.url(path) for path in vectors)
        # A sandboxed frame without scripts is of an origin of its own as well.
        frames += ("<iframe sandbox srcdoc=\"<meta http-equiv='refresh' content='0;url=someapp:sandboxed-refresh'>"
                   "<iframe src='someapp:sandboxed-frame'></iframe>\"></iframe>")
        mail_link = ("<a id='mail' href='mailto:person@example.com' style='position:fixed;left:200px;top:200px;"
                     "width:400px;height:200px;display:block;background:#888'>mail</a>")
        dev.add_driven("/", "dev", title="development page", body=mail_link + frames)
        program = s.launch(env={"TENRU_DEV_URL": dev.url("/")})
        window = program.wait_for_window(MAIN_TITLE)
        dev.ready("dev")
        for path in vectors:
            other.wait_for_event("load", lambda e, path=path: e["href"] == other.url(path))
        # The frames' attempts happen as they load; the page's own script and load events come after.
        dev.run("dev", "await new Promise(function (resolve) { setTimeout(resolve, 1500); });")
        self.assertEqual(self.opened(opened_log), [], "a frame started a program")

        box = dev.run("dev", "var r = document.getElementById('mail').getBoundingClientRect(); "
                             "return [r.left + r.width / 2, r.top + r.height / 2];")
        e2e_pages.click(s.display, window, int(box[0]), int(box[1]))
        harness.wait_until(lambda: self.opened(opened_log), message="the clicked mail address opened")
        self.assertEqual(self.opened(opened_log), ["mailto:person@example.com"])
        self.assertEqual(dev.run("dev", "return location.href;"), dev.url("/"))

    def test_a_refused_address_is_never_requested_and_reaches_the_opener_even_when_nobody_answers(self):
        s = self.session()
        opened_log = s.install_default_handler(["http", "https"])
        dev = e2e_pages.dev_server(self, s)
        elsewhere = e2e_pages.serve(s)
        elsewhere.add("/page", "<!doctype html><title>elsewhere</title>")
        dev.add_driven("/", "dev", title="development page",
                       body="<a id='away' href='%s'>away</a>" % elsewhere.url("/page?via=link"))
        # Takes connections and never answers; its backlog shows whether anyone came.
        silent, silent_origin = harness.silent_listener(self)
        unanswered = silent_origin + "/nobody-answers"
        s.launch(env={"TENRU_DEV_URL": dev.url("/")}).wait_for_window(MAIN_TITLE)
        dev.ready("dev")
        # The host name, unlike the address, is another site than the page's: WebKit may load it in a
        # web process of its own.
        other_site = elsewhere.url("/page?via=other-site").replace("127.0.0.1", "localhost")
        refused = [elsewhere.url("/page?via=link"), elsewhere.url("/page?via=script"), other_site, unanswered]
        # One at a time: a navigation that starts before the last one has begun takes its place.
        for index, address in enumerate(refused):
            if index == 0:
                dev.run("dev", "document.getElementById('away').click();")
            else:
                dev.run("dev", "location.href = %s;" % json.dumps(address))
            try:
                harness.wait_until(lambda: address in self.opened(opened_log), timeout=15)
            except AssertionError:
                pass
        self.assertEqual(sorted(self.opened(opened_log)), sorted(refused))
        # Not one request went to either server; the page stayed.
        self.assertEqual(elsewhere.requested("/"), [])
        silent.setblocking(False)
        with self.assertRaises(BlockingIOError, msg="the silent server was connected to"):
            silent.accept()
        self.assertEqual(dev.run("dev", "return location.href;"), dev.url("/"))
        self.assertEqual(len(dev.events_of("ready", "dev")), 1)

    @staticmethod
    def opened(log):
        with open(log, encoding="utf-8") as f:
            return f.read().splitlines()


if __name__ == "__main__":
    harness.main()
