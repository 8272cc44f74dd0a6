"""The page bridge of the real program: promises resolved and rejected with the access check's and
the platform's texts, raw byte payloads, and frames of another origin that cannot reach it."""

import json

import e2e_pages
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

SAME_ORIGIN_FRAME_PROBE = """
window.addEventListener("load", function () {
  report("same_origin_frame", {own_bridge: typeof window.__TENRU__});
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


# Settles every call within a few seconds, or says which never did.
LONE_SURROGATE_CALLS = r"""
var lone = "\ud83d";
var calls = [
  ["alive", {note: lone}],
  ["set_badge", {count: lone}],
  ["notify_msg", {title: "잘린 " + lone, body: "\ude00끝"}],
  ["open_external", {url: "https://example.com/" + lone}],
  ["open_preview", {url: "https://example.com/" + lone}],
  ["expect_download", {name: "보고서" + lone + ".pdf"}],
  ["update_check", {note: lone}],
  ["update_install", {note: lone}],
  ["set_server", {url: "https://" + lone + ".example"}],
  ["get_server", {note: lone}],
  ["\udc00alive", {}],
];
var answers = {};
await Promise.all(calls.map(async function (call) {
  var answer = await within(invoke(call[0], call[1]), 10000);
  answers[call[0] === calls[10][0] ? "\ufffdalive" : call[0]] = [answer.outcome, answer.value];
}));
return answers;
"""

# Chooses a silent server, then calls from the page that stays on screen while the window loads it.
ON_SCREEN_WHILE_LOADING = r"""
var set = await invoke("set_server", {url: %s});
var calls = [];
for (var name of ["alive", "get_server", "alive"]) {
  var answer = await within(invoke(name), 10000);
  calls.push([answer.outcome, answer.value]);
}
var report = {set: [set.outcome, set.value], calls: calls, href: location.href};
await invoke("notify_msg", {title: "on screen", body: JSON.stringify(report)});
var cleared = await within(invoke("clear_server"), 10000);
await invoke("notify_msg", {title: "cleared", body: JSON.stringify([cleared.outcome, cleared.value])});
"""

# Nesting around and beyond what a script's stack holds: the page API may fail to write the deepest
# itself, and says so; whatever it sends is answered.
DEEP_CALLS = r"""
var seen = [];
for (var depth of [1000, 20000, 45000, 60000, 200000]) {
  var deep = {};
  for (var i = 0; i < depth; i++) deep = {a: deep};
  var alive = await within(invoke("alive", deep), 10000);
  var notify = await within(invoke("notify_msg", {title: deep, body: ""}), 10000);
  seen.push([depth, alive.outcome, notify.outcome]);
}
return seen;
"""

# Arguments that the page API cannot write at all: the call is answered with the reason.
UNWRITABLE_ARGUMENTS = r"""
var answer = await within(invoke("alive", {toJSON: function () { throw new Error("no text of mine"); }}), 10000);
return [answer.outcome, answer.value];
"""


# Calls made while another call is being made or answered: one from the outer call's own arguments as
# the page API writes them, one at once after it, one from the first reaction to its answer, and one from
# the reaction that awaits it. Every call has its own answer, told apart by the command name that its
# rejection names.
NESTED_CALLS = r"""
var nested = {};
function callOnce(key, name) {
  if (!(key in nested)) nested[key] = within(invoke(name), 10000);
}
var outerCall = invoke("no_such_outer", {toJSON: function () { callOnce("before", "no_such_before"); return {}; }});
callOnce("after", "no_such_after");
outerCall.then(function () { callOnce("answered", "no_such_answered"); });
var outer = await within(outerCall.then(function (answer) {
  nested.reaction = within(invoke("plugin:app|version"), 10000);
  return answer;
}), 10000);
var seen = {outer: [outer.outcome, outer.value]};
for (var key of ["before", "after", "answered", "reaction"]) {
  var answer = await nested[key];
  seen[key] = [answer.outcome, answer.value];
}
// Many calls at once, each with an answer of its own; the mark the answers travel with is no
// trouble at the start of a name or an argument.
var names = [];
for (var i = 0; i < 40; i++) names.push(i % 4 == 0 ? "get_server" : "no_such_" + i);
names.push("\u0001alive");
var many = await Promise.all(names.map(function (name) { return within(invoke(name, {note: "\u0001x"}), 10000); }));
seen.many = many.map(function (answer) { return [answer.outcome, answer.value]; });
seen.names = names;
return seen;
"""


def outcome(name, kind, value):
    return {"name": name, "outcome": kind, "value": value}


class Bridge(harness.TestCase):
    def launch_driven(self):
        """The program on a driven page of the development origin, once that page is ready."""
        s = self.session()
        dev = e2e_pages.dev_server(self, s)
        dev.add_driven("/", "dev", title="development page")
        s.launch(env={"TENRU_DEV_URL": dev.url("/")}).wait_for_window(MAIN_TITLE)
        dev.ready("dev")
        return s, dev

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

    def test_the_page_on_screen_keeps_its_access_while_the_next_one_loads(self):
        s = self.session()
        dev = e2e_pages.dev_server(self, s)
        dev.add_driven("/", "dev", title="development page")
        # Takes the connection and never answers, so the load it is asked for stays pending.
        silent, silent_origin = harness.silent_listener(self)
        s.launch(env={"TENRU_DEV_URL": dev.url("/")}).wait_for_window(MAIN_TITLE)
        dev.ready("dev")

        # While a load is pending, WebKit holds the page's own requests back, so the page reports
        # through notifications instead of its driver.
        dev.order("dev", ON_SCREEN_WHILE_LOADING % json.dumps(silent_origin))
        notes = s.bus.wait_for("notify", count=2)
        self.assertEqual(json.loads(notes[0]["body"]), {
            "set": ["resolved", silent_origin],
            "calls": [["resolved", None], ["resolved", silent_origin], ["resolved", None]],
            "href": dev.url("/"),
        })
        # The start page's way back to the cloud works from the page on screen as well.
        self.assertEqual(json.loads(notes[1]["body"]), ["resolved", None])

    def test_every_call_is_answered_whatever_it_holds(self):
        s, dev = self.launch_driven()

        # Each command with a lone surrogate (half of an emoji) in its arguments, and in the name.
        answers = dev.run("dev", LONE_SURROGATE_CALLS)
        expected = {
            "alive": ["resolved", None],
            "set_badge": ["rejected", None],
            "notify_msg": ["resolved", None],
            "open_external": ["resolved", None],
            "open_preview": ["resolved", None],
            "expect_download": ["resolved", None],
            "update_check": ["resolved", None],
            "update_install": ["rejected", None],
            "set_server": ["rejected", None],
            "get_server": ["resolved", None],
            "\ufffdalive": ["rejected", "Command \ufffdalive not allowed by ACL"],
        }
        self.assertEqual(sorted(answers), sorted(expected))
        for name, (outcome, value) in expected.items():
            with self.subTest(command=name):
                self.assertEqual(answers[name][0], outcome, answers[name])
                if value is not None:
                    self.assertEqual(answers[name][1], value)
        self.assertIn("invalid args `count` for command `set_badge`", answers["set_badge"][1])
        self.assertIn("invalid args `url` for command `set_server`", answers["set_server"][1]) \
            if answers["set_server"][1].startswith("invalid") else self.assertTrue(answers["set_server"][1])
        # Read as the replacement character, not dropped.
        note = s.bus.wait_for("notify")[0]
        self.assertEqual((note["summary"], note["body"]), ("잘린 \ufffd", "\ufffd끝"))

        # Nesting deeper than any script stack, and arguments that cannot be written, are answered too.
        for depth, alive, notify in dev.run("dev", DEEP_CALLS):
            with self.subTest(depth=depth):
                self.assertNotEqual(alive, "no answer")
                self.assertEqual(notify, "rejected")
                if depth <= 20000:
                    self.assertEqual(alive, "resolved")
        self.assertEqual(dev.run("dev", UNWRITABLE_ARGUMENTS), ["rejected", "Error: no text of mine"])
        self.assertEqual(dev.invoke("dev", "alive"), ("resolved", None))

    def test_a_call_made_while_another_is_dispatched_gets_its_own_answer(self):
        _, dev = self.launch_driven()

        seen = dev.run("dev", NESTED_CALLS)
        refused = lambda name: ["rejected", "Command %s not allowed by ACL" % name]
        self.assertEqual(seen["outer"], refused("no_such_outer"))
        self.assertEqual(seen["before"], refused("no_such_before"))
        self.assertEqual(seen["after"], refused("no_such_after"))
        self.assertEqual(seen["answered"], refused("no_such_answered"))
        self.assertEqual(seen["reaction"], ["rejected", "Command plugin:app|version not found"])
        for name, answer in zip(seen["names"], seen["many"]):
            with self.subTest(command=name):
                self.assertEqual(answer, ["resolved", None] if name == "get_server" else refused(name))
        # The bridge answers as before.
        self.assertEqual(dev.invoke("dev", "alive"), ("resolved", None))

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

    def test_a_frame_of_the_same_origin_gets_no_bridge_of_its_own(self):
        s = self.session()
        server = s.server(LOCAL_DEV_PORT)
        server.add_page("/frame", harness.page("frame", script=SAME_ORIGIN_FRAME_PROBE))
        server.add_page("/", harness.page("parent", body="<iframe src='/frame'></iframe>", script=CALLS))
        program = s.launch(env={"TENRU_DEV_URL": server.url("/")})
        program.wait_for_window(MAIN_TITLE)
        self.assertEqual(server.wait_for_event("calls")["outcomes"][0], outcome("get_server", "resolved", None))
        self.assertEqual(server.wait_for_event("same_origin_frame")["own_bridge"], "undefined")


if __name__ == "__main__":
    harness.main()
