"""The desktop services the page commands reach: notifications and the launcher badge on the session
bus, a click on one of the program's notifications bringing its window back, the opener through the
desktop's default handler, and the notification-authorisation request of an installed program. Each is
observed from outside the program."""

import json
import os
import shutil
import time

import harness
from harness import BUNDLE_ID, LOCAL_DEV_PORT, MAIN_TITLE

# Calls made by the page in order; each answer is reported back to the loopback server.
CALLS = [
    ("notify_msg", {"title": "새 메시지 👋", "body": "첫 줄\n둘째 줄 <b>굵게</b> & \"따옴표\""}),
    ("notify_msg", {"title": "", "body": ""}),
    ("set_badge", {"count": 5}),
    ("set_badge", {"count": 0}),
    ("set_badge", {"count": -3}),
    ("open_external", {"url": "https://example.com/path?q=1&r=%20#frag"}),
    ("open_external", {"url": "http://example.org/"}),
    ("open_external", {"url": "mailto:someone@example.com?subject=hi"}),
    ("open_external", {"url": "HTTPS://EXAMPLE.COM/"}),
    ("open_external", {"url": " https://leading-blank.example/"}),
    ("open_external", {"url": "tel:+82101234"}),
    ("open_external", {"url": "file:///etc/passwd"}),
]

CALLING_PAGE = """
var calls = %s;
window.addEventListener("load", async function () {
  var answers = [];
  for (var i = 0; i < calls.length; i++) answers.push(await invoke(calls[i][0], calls[i][1]));
  report("answers", {answers: answers});
});
""" % json.dumps(CALLS)


# One notification on load, then the page says so.
NOTIFYING_PAGE = """
window.addEventListener("load", async function () {
  report("notified", {answer: await invoke("notify_msg", {title: "새 메시지", body: "눌러서 열기"})});
});
"""

# Long enough for a signal that should change nothing to have reached the program and been handled.
SETTLE = 1.5


def read_lines(path):
    with open(path, encoding="utf-8") as f:
        return f.read().splitlines()


class DesktopServices(harness.TestCase):
    def start_calling_page(self, s, **launch):
        server = s.server(LOCAL_DEV_PORT)
        server.add_page("/calls.html", harness.page("calls", script=CALLING_PAGE))
        env = {"TENRU_DEV_URL": server.url("/calls.html")}
        program = s.launch(env=env, **launch)
        program.wait_for_window(MAIN_TITLE)
        answers = server.wait_for_event("answers")["answers"]
        return program, answers

    def test_commands_reach_the_bus_and_the_default_handler(self):
        s = self.session()
        opened_log = s.install_default_handler(["http", "https", "mailto", "tel", "file"])
        program, answers = self.start_calling_page(s)
        self.assertEqual([(a["name"], a["outcome"], a["value"]) for a in answers],
                         [(name, "resolved", None) for name, _ in CALLS])

        notes = s.bus.wait_for("notify", count=2)
        self.assertEqual([(n["summary"], n["body"]) for n in notes],
                         [(CALLS[0][1]["title"], CALLS[0][1]["body"]), ("", "")])
        for note in notes:
            self.assertEqual(note["hints"], {"desktop-entry": BUNDLE_ID})
            self.assertEqual(note["hint_types"], {"desktop-entry": "s"})

        badges = s.bus.wait_for("launcher_update", count=3)
        self.assertEqual([(b["properties"]["count"], b["properties"]["count-visible"]) for b in badges],
                         [({"type": "x", "value": 5}, {"type": "b", "value": True}),
                          ({"type": "x", "value": 0}, {"type": "b", "value": False}),
                          ({"type": "x", "value": 0}, {"type": "b", "value": False})])
        for badge in badges:
            self.assertEqual(badge["uri"], "application://%s.desktop" % BUNDLE_ID)
            self.assertEqual(badge["interface"], "com.canonical.Unity.LauncherEntry")

        expected = sorted(c[1]["url"] for c in CALLS[5:8])
        harness.wait_until(lambda: len(read_lines(opened_log)) >= 3, message="three opened addresses")
        self.assertEqual(sorted(read_lines(opened_log)), expected)
        self.assertEqual(program.stderr_text().count("set_badge_count"), 0)

    def test_a_click_on_our_notification_brings_the_window_back_and_no_other_click_does(self):
        s = self.session()
        server = s.server(LOCAL_DEV_PORT)
        server.add_page("/notify.html", harness.page("notify", script=NOTIFYING_PAGE))
        program = s.launch(env={"TENRU_DEV_URL": server.url("/notify.html")})
        window = program.wait_for_window(MAIN_TITLE)
        self.assertEqual(server.wait_for_event("notified")["answer"]["outcome"], "resolved")
        ours = s.bus.wait_for("notify")[0]
        # The notification offers the default action: a click on it.
        self.assertEqual(ours["actions"][0::2], ["default"])
        other = s.bus.notify_as_another_program("someone else's")
        self.assertNotEqual(other, ours["id"])

        def shown():
            return s.display.geometry(window)[4] == "IsViewable"

        def forward():
            harness.wait_until(shown, message="the window shown again")
            harness.wait_until(lambda: s.display.active_window() == window, message="the window focused")

        s.display.request_close(window)
        harness.wait_until(lambda: s.display.geometry(window)[4] == "IsUnMapped", message="the window hidden")
        # Clicks that are not on ours, or not from the server that showed ours, change nothing.
        s.bus.click_notification(other, unicast=False)
        s.bus.click_notification(ours["id"], action="reply")
        s.bus.impostor_click(ours["id"])
        time.sleep(SETTLE)
        self.assertFalse(shown(), "the window came back for a click that was not on our notification")

        # The server tells the program that sent it, as most servers do.
        s.bus.click_notification(ours["id"])
        forward()

        # Minimized, and a server that tells the whole bus.
        s.display.minimize(window)
        harness.wait_until(lambda: not shown(), message="the window minimized")
        s.bus.click_notification(ours["id"], unicast=False)
        forward()
        self.assertEqual(program.windows(MAIN_TITLE), [window])
        # The page was not loaded again.
        self.assertEqual(len(server.events_of("load")), 1)
        self.assertTrue(program.running())

    def test_without_a_session_bus_the_page_still_gets_null_and_the_badge_says_why(self):
        s = self.session(bus=False)
        program, answers = self.start_calling_page(s)
        self.assertEqual([(a["outcome"], a["value"]) for a in answers], [("resolved", None)] * len(CALLS))
        lines = [l for l in program.stderr_text().splitlines() if l.startswith("set_badge_count 실패: ")]
        # Every badge call fails, the clearing ones as well, and each leaves a reason after the colon.
        self.assertEqual(len(lines), 3, program.stderr_text())
        self.assertTrue(all(len(l) > len("set_badge_count 실패: ") for l in lines))
        self.assertTrue(program.running())

    def test_desktop_file_describes_the_running_program(self):
        entry = {}
        with open(os.path.join(harness.OPTIONS.source, "data", BUNDLE_ID + ".desktop"), encoding="utf-8") as f:
            for line in f:
                key, _, value = line.rstrip("\n").partition("=")
                entry.setdefault(key, value)
        self.assertEqual((entry["Name"], entry["Icon"]), (MAIN_TITLE, BUNDLE_ID))
        self.assertEqual(entry["Exec"].split()[0], os.path.basename(harness.OPTIONS.program))
        s = self.session(bus=False)
        program = s.launch()
        window = program.wait_for_window(MAIN_TITLE)
        # Docks group the window under the launcher entry by this class.
        self.assertIn('"%s"' % entry["StartupWMClass"], s.display.wm_class(window))

    def test_only_an_installed_program_asks_the_notification_server(self):
        s = self.session()
        program, _ = self.start_calling_page(s)
        program.stop()
        self.assertEqual(s.bus.events("get_capabilities"), [], "a program run from its build folder has no bundle")

        # An installed layout: <prefix>/bin/tenru-desktop beside <prefix>/share/applications/<id>.desktop.
        prefix = os.path.join(s.root, "prefix")
        os.makedirs(os.path.join(prefix, "bin"))
        os.makedirs(os.path.join(prefix, "share", "applications"))
        installed = os.path.join(prefix, "bin", "tenru-desktop")
        shutil.copy2(harness.OPTIONS.program, installed)
        shutil.copy2(os.path.join(harness.OPTIONS.source, "data", BUNDLE_ID + ".desktop"),
                     os.path.join(prefix, "share", "applications"))
        program = s.launch(executable=installed)
        program.wait_for_window(MAIN_TITLE)
        s.bus.wait_for("get_capabilities")
        self.assertTrue(program.running())


if __name__ == "__main__":
    harness.main()
