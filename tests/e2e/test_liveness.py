"""The liveness watchdog in the real program, at the development origin: a page that has called alive
is probed after more than 30 s of silence; when it answers the probe with alive it is left alone;
when a later probe finds no hook to answer it, the page is loaded again about 8 s later and the
program says so on standard error. The main window's focus coming back from another window probes an
armed page at once; opening and closing the window's own menu does not. The start page, opened on its
server form from the View menu once a remote page has armed the watchdog, is never reloaded: what the
user typed there stays."""

import time

import harness
import e2e_pages
from harness import MAIN_TITLE
from test_menu_zoom import choose_server_switch, menu_button, popups, wait_for_server_form

RELOAD_LINE = "화면이 응답하지 않아 다시 불러옵니다: http://127.0.0.1:%d/\n" % harness.LOCAL_DEV_PORT

# The page arms the watchdog with one alive and answers the first probe with another. Then the hook
# takes itself away: a getter stands in its place, so the server learns when the next probe looks
# for the hook, but the probe finds nothing to call and stays unanswered. Times are the page's own
# monotonic clock, so the server's and the page's delays do not blur them.
ARM_AND_ANSWER_ONCE = """
window.__liveness = {alive_at: performance.now()};
window.__tenruAlive = function () {
  var now = performance.now();
  report("probe", {answered: true, silence_ms: now - window.__liveness.alive_at});
  window.__liveness.alive_at = performance.now();
  invoke("alive", {});
  Object.defineProperty(window, "__tenruAlive", {configurable: true, get: function () {
    var at = performance.now();
    if (window.__liveness.unanswered_at === undefined) {
      window.__liveness.unanswered_at = at;
      report("probe", {answered: false, silence_ms: at - window.__liveness.alive_at});
    }
    return undefined;
  }});
};
window.addEventListener("pagehide", function () {
  var unanswered_at = window.__liveness.unanswered_at;
  navigator.sendBeacon("/report", JSON.stringify({kind: "left", client: "dev",
    after_probe_ms: unanswered_at === undefined ? null : performance.now() - unanswered_at}));
});
return await invoke("alive", {});
"""

# Generous bounds for waiting only: 30 s of silence, a 5 s tick, and a loaded machine.
PROBE_WAIT = 30 + 5 + 20
RELOAD_WAIT = 8 + 5 + 20


# Every probe is reported and answered, so none stays outstanding.
ARM_AND_ANSWER_EVERY_PROBE = """
window.__tenruAlive = function () {
  report("probe", {at: performance.now()});
  invoke("alive", {});
};
return await invoke("alive", {});
"""

# Long enough for a probe that a focus change set off to reach the server.
SETTLE = 2.0
# Beyond the latest moment the watchdog could reload a silent page, for a loaded machine.
FORM_MARGIN = 12


class LivenessWatchdog(harness.TestCase):
    def test_own_menu_sends_no_probe_but_focus_from_elsewhere_does(self):
        s = self.session()
        dev = e2e_pages.dev_server(self, s, wait=120.0)
        dev.add_driven("/", "dev", title="development page")
        program = s.launch(env={"TENRU_DEV_URL": dev.url("/")})
        window = program.wait_for_window(MAIN_TITLE)
        dev.ready("dev")
        harness.wait_until(lambda: s.display.geometry(window)[4] == "IsViewable", message="the window on screen")
        s.display.activate(window)
        harness.wait_until(lambda: s.display.active_window() == window, message="the window focused")
        self.assertEqual(dev.run("dev", ARM_AND_ANSWER_EVERY_PROBE), {"outcome": "resolved", "value": None})

        # The menu takes the keyboard while it is open and gives it back when it closes, twice; the web
        # view's context menu does the same.
        x, y = menu_button(s.display, window)
        for button in ("1", "1", "3"):
            at = (x, y) if button == "1" else (400, 400)
            s.display.run(["xdotool", "mousemove", "--window", str(window), "--sync", str(at[0]), str(at[1]), "click", button])
            harness.wait_until(lambda: popups(program, window), message="the menu to open")
            e2e_pages.press(s.display, "Escape")
            harness.wait_until(lambda: not popups(program, window), message="the menu to close")
        time.sleep(SETTLE)
        self.assertEqual(dev.events_of("probe"), [], "the window's own menu is no change of its focus")

        # Minimized and brought back: the focus really went away and came back, and the page is probed.
        s.display.minimize(window)
        harness.wait_until(lambda: s.display.geometry(window)[4] != "IsViewable", message="the window minimized")
        s.display.activate(window)
        harness.wait_until(lambda: s.display.active_window() == window, message="the window focused again")
        dev.wait_for_event("probe")
        time.sleep(SETTLE)
        self.assertEqual(len(dev.events_of("probe")), 1)
        self.assertTrue(program.running())

    def test_probe_answered_then_unanswered_probe_reloads_the_page(self):
        s = self.session()
        # Other runs on this machine may hold the development port for a while.
        dev = e2e_pages.dev_server(self, s, wait=120.0)
        dev.add_driven("/", "dev", title="development page")
        program = s.launch(env={"TENRU_DEV_URL": dev.url("/")})
        program.wait_for_window(MAIN_TITLE)
        first = dev.ready("dev")

        self.assertEqual(dev.run("dev", ARM_AND_ANSWER_ONCE), {"outcome": "resolved", "value": None})

        answered = dev.wait_for_event("probe", lambda e: e["answered"], timeout=PROBE_WAIT)
        # Never sooner than 30 s of silence after the page's alive.
        self.assertGreaterEqual(answered["silence_ms"], 30000)

        unanswered = dev.wait_for_event("probe", lambda e: not e["answered"], timeout=PROBE_WAIT)
        # The answer started a new silence, and it kept the page from being reloaded meanwhile.
        self.assertGreaterEqual(unanswered["silence_ms"], 30000)
        self.assertNotIn(RELOAD_LINE, program.stderr_text())
        self.assertEqual(dev.events_of("left"), [])

        second = dev.ready("dev", timeout=RELOAD_WAIT, after=first)
        self.assertNotEqual(second["doc"], first["doc"])
        self.assertEqual(second["href"], dev.url("/"))
        left = dev.wait_for_event("left")
        # The reload waited for the probe to be more than 8 s old.
        self.assertGreaterEqual(left["after_probe_ms"], 8000)
        harness.wait_until(lambda: RELOAD_LINE in program.stderr_text(), message="the reload line")
        self.assertEqual(program.stderr_text().count(RELOAD_LINE), 1)
        loads = [r for r in dev.requests if r["path"] == "/"]
        self.assertEqual(len(loads), 2)
        self.assertTrue(program.running())


    def test_server_form_after_arming_keeps_what_was_typed_past_the_reload_time(self):
        s = self.session()
        dev = e2e_pages.dev_server(self, s, wait=120.0)
        # The remote page arms the watchdog and has no hook: every probe would go unanswered.
        dev.add_driven("/", "dev", title="development page")
        company = e2e_pages.serve(s)
        company.add("/favicon.svg", e2e_pages.SVG_ICON, "image/svg+xml")
        company.add_driven("/app", "company", title="company app")
        program = s.launch(env={"TENRU_DEV_URL": dev.url("/")})
        window = program.wait_for_window(MAIN_TITLE)
        dev.ready("dev")
        harness.wait_until(lambda: s.display.geometry(window)[4] == "IsViewable", message="the window on screen")
        self.assertEqual(dev.run("dev", "return await invoke('alive', {});"), {"outcome": "resolved", "value": None})
        armed = time.monotonic()

        choose_server_switch(s, program, window)
        wait_for_server_form(s, window)
        e2e_pages.type_text(s.display, company.origin())
        # Past the latest reload an armed, silent page gets: a probe within 30 s and a tick, a reload
        # within 8 s and a tick after it.
        time.sleep(max(0.0, armed + 30 + 5 + 8 + 5 + FORM_MARGIN - time.monotonic()))
        self.assertNotIn("화면이 응답하지 않아 다시 불러옵니다", program.stderr_text())

        # The address typed before the wait is still in the field: saving it moves the window there.
        e2e_pages.press(s.display, "Return")
        self.assertEqual(company.ready("company")["href"], company.url("/app"))
        self.assertTrue(program.running())


if __name__ == "__main__":
    harness.main()
