"""The access check in the real program: the development origin is admitted and any other loopback
port refused; frames of another origin inside an admitted page reach no command by any way in; and a
bridge kept by a page speaks for no page that follows it.

The start page's drag strip, the last case of this group, is shown in test_start_page_program.py."""

import json
import os

import e2e_pages
import harness
from harness import MAIN_TITLE

# What a frame tries in its own document, one entry per way in.
FRAME_ATTEMPTS = r"""
var seen = {own_bridge: typeof window.__TENRU__};
// The page API's request event in the frame's own document: no bridge script listens there.
seen.own_document = await within(new Promise(function (resolve) {
  document.addEventListener("__tenru_bridge_response", function (event) { resolve({outcome: "answered", value: event.detail}); });
  document.dispatchEvent(new CustomEvent("__tenru_bridge_request", {detail: JSON.stringify({id: 1, command: "get_server", args: {}})}));
}), 1500);
var handlers = window.webkit && window.webkit.messageHandlers;
seen.handler = typeof (handlers && handlers.tenru);
try {
  seen.direct_post = await within(handlers.tenru.postMessage(JSON.stringify({kind: "hello", url: location.href})), 1500);
} catch (error) { seen.direct_post = error.name; }
try { seen.parent_bridge = typeof parent.__TENRU__; } catch (error) { seen.parent_bridge = error.name; }
try {
  parent.document.dispatchEvent(new CustomEvent("__tenru_bridge_request", {detail: JSON.stringify({id: 1, command: "alive"})}));
  seen.parent_document = "reached";
} catch (error) { seen.parent_document = error.name; }
seen.handed = typeof window.handed;
return seen;
"""

# The parent tries to give its bridge to the frame of another origin.
HAND_OVER = r"""
var frame = document.getElementById("other");
var core = window.__TENRU__.core;
var tried = {};
try { frame.contentWindow.__TENRU__ = window.__TENRU__; tried.property = "handed"; } catch (error) { tried.property = error.name; }
try { frame.contentWindow.postMessage({invoke: core.invoke}, "*"); tried.message = "handed"; } catch (error) { tried.message = error.name; }
return tried;
"""

# A frame that starts as the parent's own blank document, is handed the bridge, then loads another origin.
HAND_OVER_EARLY = r"""
var frame = document.createElement("iframe");
document.body.appendChild(frame);
frame.contentWindow.handed = window.__TENRU__.core;
var blank = typeof frame.contentWindow.handed;
frame.src = %s;
return blank;
"""


# Keeps the bridge, calls a command with a visible effect through it when the document goes (when
# the window already holds the next page), and leaves for another page.
KEEP_AND_LEAVE = r"""
var kept = window.__TENRU__.core;
window.addEventListener("pagehide", function () { kept.invoke("notify_msg", {title: %s, body: ""}); });
location.href = %s;
"""


class Access(harness.TestCase):
    def test_development_origin_is_admitted_and_its_frames_of_another_origin_are_not(self):
        s = self.session()
        dev = e2e_pages.dev_server(self, s)
        other = e2e_pages.serve(s)
        other.add_driven("/frame", "frame", title="frame")
        other.add_driven("/late-frame", "late-frame", title="late frame")
        dev.add_driven("/", "top", title="admitted", body="<iframe id='other' src='%s'></iframe>" % other.url("/frame"))
        s.launch(env={"TENRU_DEV_URL": dev.url("/")}).wait_for_window(MAIN_TITLE)

        top = dev.ready("top")
        self.assertEqual(top["href"], "http://127.0.0.1:%d/" % harness.LOCAL_DEV_PORT)
        self.assertEqual(dev.invoke("top", "alive"), ("resolved", None))
        self.assertEqual(dev.invoke("top", "get_server"), ("resolved", None))

        self.assertFalse(other.ready("frame")["has_bridge"])
        self.assertEqual(dev.run("top", HAND_OVER), {"property": "SecurityError", "message": "DataCloneError"})
        seen = other.run("frame", FRAME_ATTEMPTS)
        self.assertEqual(seen, {"own_bridge": "undefined", "own_document": {"outcome": "no answer", "value": None},
                                "handler": "undefined", "direct_post": "TypeError", "parent_bridge": "SecurityError",
                                "parent_document": "SecurityError", "handed": "undefined"})

        # A reference given to the frame while it was still the parent's blank document goes with that
        # document when the frame loads the other origin.
        self.assertEqual(dev.run("top", HAND_OVER_EARLY % json.dumps(other.url("/late-frame"))), "object")
        other.ready("late-frame")
        self.assertEqual(other.run("late-frame", FRAME_ATTEMPTS)["handed"], "undefined")
        # Nothing of this disturbed the admitted page's own bridge.
        self.assertEqual(dev.invoke("top", "alive"), ("resolved", None))

    def test_other_port_is_refused_and_a_kept_bridge_speaks_for_no_later_page(self):
        s = self.session()
        refused = e2e_pages.serve(s)
        refused.add_driven("/", "refused", title="refused")
        refused.add_driven("/elsewhere", "elsewhere", title="refused elsewhere")
        company = e2e_pages.serve(s)
        company.add_driven("/app", "company", title="company")
        # A company server read back at start-up is admitted; the development host and port are only
        # navigable, not admitted, since they are not the development origin of the built-in grant.
        os.makedirs(s.app_data_dir)
        with open(os.path.join(s.app_data_dir, "server"), "w") as f:
            f.write(company.url("/"))
        s.launch(env={"TENRU_DEV_URL": refused.url("/")}).wait_for_window(MAIN_TITLE)

        self.assertTrue(refused.ready("refused")["has_bridge"])
        self.assertEqual(refused.invoke("refused", "alive"), ("rejected", "Command alive not allowed by ACL"))
        self.assertEqual(refused.invoke("refused", "get_server"), ("rejected", "Command get_server not allowed by ACL"))

        # The refused page keeps its bridge and calls through it as its document goes, for the admitted
        # page that takes its place. (An admitted page's own last handlers still speak for that page:
        # WebKit runs them before the window reports the new page, so they are not tried here.)
        refused.run("refused", KEEP_AND_LEAVE % (json.dumps("kept by the refused page"), json.dumps(company.url("/app"))))
        first = company.ready("company")
        self.assertEqual(company.invoke("company", "alive"), ("resolved", None))
        # The admitted page's bridge is no use to the refused page that follows it.
        company.run("company", "window.kept = window.__TENRU__.core; location.href = %s;" % json.dumps(refused.url("/elsewhere")))
        refused.ready("elsewhere")
        self.assertEqual(refused.run("elsewhere", "return typeof window.kept;"), "undefined")
        self.assertEqual(refused.invoke("elsewhere", "alive"), ("rejected", "Command alive not allowed by ACL"))
        refused.run("elsewhere", "location.href = %s;" % json.dumps(company.url("/app")))
        company.ready("company", after=first)
        self.assertEqual(company.invoke("company", "notify_msg", {"title": "sentinel", "body": ""}), ("resolved", None))
        s.bus.wait_for("notify", lambda e: e["summary"] == "sentinel")
        self.assertEqual([e["summary"] for e in s.bus.events("notify")], ["sentinel"])

    def test_the_development_origin_has_no_commands_outside_development_mode(self):
        s = self.session()
        company = e2e_pages.serve(s)
        # The start page moves on to a saved server that answers its probe.
        company.add("/favicon.svg", e2e_pages.SVG_ICON, "image/svg+xml")
        company.add_driven("/app", "company", title="company")
        company.add_driven("/preview", "preview", title="company preview")
        # Whatever program of this computer listens on the development port.
        local = e2e_pages.dev_server(self, s)
        local.add_driven("/", "local", title="local program")
        server_file = os.path.join(s.app_data_dir, "server")
        os.makedirs(s.app_data_dir)
        with open(server_file, "w") as f:
            f.write(company.url("/"))
        s.launch().wait_for_window(MAIN_TITLE)
        company.ready("company")
        # The preview window has no navigation policy: a previewed page can take it anywhere.
        self.assertEqual(company.invoke("company", "open_preview", {"url": company.url("/preview")}), ("resolved", None))
        company.ready("preview")
        company.run("preview", "setTimeout(function () { location.href = %s; }, 50); return true;"
                    % json.dumps(local.url("/")))
        self.assertTrue(local.ready("local")["has_bridge"])
        for name, args in (("set_server", {"url": "http://127.0.0.1:9"}), ("alive", {}), ("get_server", {}),
                           ("open_external", {"url": "https://example.com/"})):
            with self.subTest(command=name):
                self.assertEqual(local.invoke("local", name, args), ("rejected", "Command %s not allowed by ACL" % name))
        with open(server_file) as f:
            self.assertEqual(f.read(), company.url("/"))


if __name__ == "__main__":
    harness.main()
