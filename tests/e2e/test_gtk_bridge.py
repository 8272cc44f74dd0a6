"""The page bridge of the real program: promises resolved and rejected with the access check's and
the platform's texts, raw byte payloads, and frames of another origin that cannot reach it."""

import json

import harness
from harness import LOCAL_DEV_PORT, MAIN_TITLE


CALLS = """
window.addEventListener("load", function () {
  var calls = [
    invoke("get_server"),
    invoke("no_such_command"),
    invoke("plugin:window|close"),
    invoke("plugin:app|version"),
    invoke("alive", new Uint8Array([1, 2, 3])),
    invoke("set_badge", {count: 1.5}),
  ];
  Promise.all(calls).then(function (outcomes) { report("calls", {outcomes: outcomes}); });
});
"""

FRAME_PROBE = """
window.addEventListener("load", function () {
  var seen = {
    own_bridge: typeof window.__TENRU__,
    handler: typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tenru),
  };
  try { seen.parent_bridge = typeof parent.__TENRU__; } catch (error) { seen.parent_bridge = "blocked"; }
  try {
    parent.document.dispatchEvent(new CustomEvent("__tenru_bridge_request", {detail: "{}"}));
    seen.parent_document = "reached";
  } catch (error) { seen.parent_document = "blocked"; }
  report("frame", seen);
});
"""

PARENT_HANDS_OVER = """
// The window's load waits for the frame's, so the frame holds its own document by now.
window.addEventListener("load", function () {
  var frame = document.querySelector("iframe");
  var outcome;
  try { frame.contentWindow.__TENRU__ = window.__TENRU__; outcome = "handed"; } catch (error) { outcome = "blocked"; }
  report("hand_over", {outcome: outcome});
});
"""


def outcome(name, kind, value):
    return {"name": name, "outcome": kind, "value": value}


class Bridge(harness.TestCase):
    def test_calls_resolve_and_reject_with_the_platform_texts(self):
        s = self.session()
        server = s.server(LOCAL_DEV_PORT)
        server.add_page("/", harness.page("admitted", script=CALLS))
        program = s.launch(env={"TENRU_DEV_URL": server.url("/")})
        program.wait_for_window(MAIN_TITLE)
        calls = server.wait_for_event("calls")["outcomes"]
        self.assertEqual(calls[0], outcome("get_server", "resolved", None))
        self.assertEqual(calls[1], outcome("no_such_command", "rejected", "Command no_such_command not allowed by ACL"))
        self.assertEqual(calls[2], outcome("plugin:window|close", "rejected", "Command plugin:window|close not allowed by ACL"))
        # Admitted, but not one of the platform's stock commands.
        self.assertEqual(calls[3], outcome("plugin:app|version", "rejected", "Command plugin:app|version not found"))
        # A command without arguments takes a raw byte payload as it comes.
        self.assertEqual(calls[4], outcome("alive", "resolved", None))
        self.assertEqual(calls[5]["outcome"], "rejected")
        self.assertIn("invalid args `count` for command `set_badge`", calls[5]["value"])

    def test_a_page_on_another_port_is_refused(self):
        s = self.session()
        server = s.server()
        server.add_page("/", harness.page("refused", script=CALLS))
        program = s.launch(env={"TENRU_DEV_URL": server.url("/")})
        program.wait_for_window(MAIN_TITLE)
        calls = server.wait_for_event("calls")["outcomes"]
        self.assertEqual(calls[0], outcome("get_server", "rejected", "Command get_server not allowed by ACL"))
        self.assertEqual(calls[4], outcome("alive", "rejected", "Command alive not allowed by ACL"))

    def test_a_page_that_is_being_navigated_away_can_no_longer_call(self):
        s = self.session()
        company = s.server()
        company.add_page("/app", harness.page("company app"))
        server = s.server(LOCAL_DEV_PORT)
        # set_server moves the main window to the company server; the old page is still running and
        # holds its bridge, but the web view has moved on, so its next call speaks for no page.
        script = """
window.addEventListener("load", function () {
  var kept = window.__TENRU__.core.invoke;
  invoke("set_server", {url: %s}).then(function (set) {
    return kept("get_server").then(function (value) { return {set: set, outcome: "resolved", value: value}; },
                                    function (error) { return {set: set, outcome: "rejected", value: error}; });
  }).then(function (after) { report("after", after); });
});
""" % json.dumps(company.url("/"))
        server.add_page("/", harness.page("leaving", script=script))
        program = s.launch(env={"TENRU_DEV_URL": server.url("/")})
        program.wait_for_window(MAIN_TITLE)
        after = server.wait_for_event("after")
        self.assertEqual(after["set"]["outcome"], "resolved")
        self.assertEqual((after["outcome"], after["value"]), ("rejected", "Command get_server not allowed by ACL"))
        company.wait_for_event("load")

    def test_a_frame_of_another_origin_cannot_reach_the_bridge(self):
        s = self.session()
        frame_server = s.server()
        frame_server.add_page("/frame", harness.page("frame", script=FRAME_PROBE))
        server = s.server(LOCAL_DEV_PORT)
        body = "<iframe src='%s'></iframe>" % frame_server.url("/frame")
        server.add_page("/", harness.page("parent", body=body, script=CALLS + PARENT_HANDS_OVER))
        program = s.launch(env={"TENRU_DEV_URL": server.url("/")})
        program.wait_for_window(MAIN_TITLE)
        # The parent itself is admitted, so the bridge works in this page.
        self.assertEqual(server.wait_for_event("calls")["outcomes"][0]["outcome"], "resolved")
        seen = frame_server.wait_for_event("frame")
        self.assertEqual((seen["own_bridge"], seen["handler"], seen["parent_bridge"], seen["parent_document"]),
                         ("undefined", "undefined", "blocked", "blocked"))
        self.assertEqual(server.wait_for_event("hand_over")["outcome"], "blocked")


if __name__ == "__main__":
    harness.main()
