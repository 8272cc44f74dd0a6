"""The liveness watchdog in the real program, in one run at the development origin: a page that has
called alive is probed after more than 30 s of silence; when it answers the probe with alive it is
left alone; when a later probe finds no hook to answer it, the page is loaded again about 8 s later
and the program says so on standard error."""

import harness
import e2e_pages
from harness import MAIN_TITLE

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


class LivenessWatchdog(harness.TestCase):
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


if __name__ == "__main__":
    harness.main()
