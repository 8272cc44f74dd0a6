"""The main window's top level as a hostile page and a user switching company servers would try it: a
refused form posted under a flood of frames, a blob or data document of a refused frame put at the top,
redirects to a refused server, a step back to a server switched away from, another program's address
clicked in a page or a frame, a loopback server under the name of the internal host, the program's own
pages asked for by a page or a frame, and a page that WebKit moves to a web process of its own. The
refused server's request record is the proof that nothing reached it; the opener's record shows each
refused web address handed to the desktop once, and nothing else. The preview window's own loads are
not judged at all."""

import json
import time

import e2e_pages
import harness
from harness import MAIN_TITLE

PREVIEW_TITLE = "텐루 미리보기"

# Submits a POST form to the refused address and, in the next timer tick, adds many frames of
# different addresses: each one is a navigation that WebKit asks the program about.
POST_UNDER_FRAMES = """
var form = document.createElement("form");
form.method = "post";
form.action = %(action)s;
var field = document.createElement("input");
field.name = "secret";
field.value = "form body";
form.appendChild(field);
document.body.appendChild(form);
setTimeout(function () {
  form.submit();
  setTimeout(function () {
    for (var i = 0; i < %(frames)d; i++) {
      var frame = document.createElement("iframe");
      frame.style.display = "none";
      frame.src = %(frame_base)s + "?round=%(round)d&n=" + i;
      document.body.appendChild(frame);
    }
  }, 0);
}, 50);
return true;
"""

# A frame that covers the whole window with one link to the top level; its page makes the link's
# address itself and says so.
COVERING_FRAME = ("<iframe src='%s' style='position:fixed;left:0;top:0;width:100%%;height:100%%;border:0'>"
                  "</iframe>")
LINK_PAGE = """<!doctype html><html><head><meta charset='utf-8'><title>frame</title></head>
<body style='margin:0'><a id='to-top' target='_top' style='display:block;width:100vw;height:100vh;background:#888'>
Please sign in again</a>
<script>
var shown = %(shown)s;
var page = "<!doctype html><title>sign in</title><p>Please sign in again</p>" +
  "<script>fetch(" + JSON.stringify(shown) + ", {mode: 'no-cors'});<\\/script>";
var link = document.getElementById("to-top");
link.href = %(make_address)s;
fetch(%(ready)s, {mode: "no-cors"});
</script></body></html>"""
MAKE_BLOB = "URL.createObjectURL(new Blob([page], {type: 'text/html'}))"
MAKE_DATA = "'data:text/html;charset=utf-8,' + encodeURIComponent(page)"

# A link over the whole window, and an order that sets its address and target before a click.
WINDOW_LINK = ("<a id='link' style='position:fixed;left:0;top:0;width:100vw;height:100vh;display:block;"
               "background:#777'>link</a>")
SET_LINK = "var link = document.getElementById('link'); link.href = %s; link.target = %s; return true;"
# A frame over the whole window, shown when the test asks for it.
HIDDEN_COVERING_FRAME = ("<iframe id='cover' src='%s' style='display:none;position:fixed;left:0;top:0;"
                         "width:100%%;height:100%%;border:0'></iframe>")
# Addresses for programs other than a browser, a mail program and a phone.
OTHER_PROGRAMS = ["smb://files.example/share", "sftp://files.example/home", "ssh://files.example",
                  "ftp://files.example/file", "davs://files.example/dav", "vnc://screen.example", "help:gnome-help",
                  "trash:///", "jar:file:///tmp/x.jar!/a", "x-tenru-test:payload"]


class TopLevelNavigation(harness.TestCase):
    def start(self, body=lambda refused: ""):
        """The program on the development page, with a refused server beside it and the opener's log."""
        s = self.session()
        opened_log = s.install_default_handler(["http", "https"])
        dev = e2e_pages.dev_server(self, s)
        refused = e2e_pages.serve(s)
        dev.add_driven("/", "dev", title="development page", body=body(refused))
        dev.add("/frame", "<!doctype html><title>frame</title>")
        program = s.launch(env={"TENRU_DEV_URL": dev.url("/")})
        window = program.wait_for_window(MAIN_TITLE)
        return s, program, window, dev, refused, opened_log

    def assert_page_stayed(self, server, client, href):
        self.assertEqual(server.run(client, "return location.href;"), href)
        self.assertEqual(len(server.events_of("ready", client)), 1, "the page was replaced")

    def test_a_refused_form_post_under_a_flood_of_frames_is_never_sent(self):
        s, program, window, dev, refused, opened_log = self.start()
        action = refused.url("/post")
        dev.ready("dev")
        for round_number, frames in enumerate((70, 100, 100)):
            with self.subTest(frames=frames, round=round_number):
                dev.run("dev", POST_UNDER_FRAMES % {"action": json.dumps(action), "frames": frames,
                                                    "frame_base": json.dumps(dev.url("/frame")),
                                                    "round": round_number})
                harness.wait_until(lambda: len(opened(opened_log)) > round_number, message="the refused form opened")
                # The frames load as the page asked.
                # The flood came: every frame is in the page.
                self.assertEqual(dev.run("dev", "return document.querySelectorAll('iframe').length;"),
                                 70 + 100 * round_number)
        self.assertEqual(refused.requests, [], "the refused server was sent a request")
        self.assertEqual(opened(opened_log), [action] * 3)
        self.assert_page_stayed(dev, "dev", dev.url("/"))

    def put_at_the_top_from_a_refused_frame(self, make_address):
        """A frame of a refused origin shows a link to a page it made, target _top; a person clicks it."""
        def body(refused):
            refused.add("/link", LINK_PAGE % {"shown": json.dumps(refused.url("/shown")), "make_address": make_address,
                                              "ready": json.dumps(refused.url("/link-ready"))})
            return COVERING_FRAME % refused.url("/link")
        s, program, window, dev, refused, opened_log = self.start(body)
        dev.ready("dev")
        harness.wait_until(lambda: refused.requested("/link-ready"), message="the frame's link")
        e2e_pages.click(s.display, window, 400, 400)
        # Long enough for a document put at the top to load and report; nothing else says it did not.
        time.sleep(3)
        return refused, dev, opened_log

    def test_a_blob_document_of_a_refused_frame_does_not_reach_the_top(self):
        refused, dev, opened_log = self.put_at_the_top_from_a_refused_frame(MAKE_BLOB)
        self.assertEqual(refused.requested("/shown"), [], "the refused origin's blob page was shown")
        self.assert_page_stayed(dev, "dev", dev.url("/"))
        # A blob address means nothing to the desktop.
        self.assertEqual(opened(opened_log), [])
        # A blob document of the admitted page's own origin still shows at the top.
        dev.order("dev", "location.href = URL.createObjectURL(new Blob(['<title>own</title><script>fetch(%s)"
                         "</scr' + 'ipt>'], {type: 'text/html'})); return true;" % json.dumps(dev.url("/own-blob")))
        harness.wait_until(lambda: dev.requested("/own-blob"), message="the page's own blob document")

    def test_a_frame_cannot_put_a_data_document_at_the_top(self):
        # The address rule lets data documents load at the top; WebKit itself keeps a frame from
        # moving the top level to one, the same way that put a blob one there above.
        refused, dev, opened_log = self.put_at_the_top_from_a_refused_frame(MAKE_DATA)
        self.assertEqual(refused.requested("/shown"), [], "the refused frame's data page was shown")
        self.assert_page_stayed(dev, "dev", dev.url("/"))
        self.assertEqual(opened(opened_log), [])

    def test_redirects_from_the_admitted_server_to_a_refused_one_are_not_followed(self):
        s, program, window, dev, refused, opened_log = self.start()
        dev.add_redirect("/found", 302, refused.url("/landing?status=302"))
        dev.add_redirect("/temporary", 307, refused.url("/landing?status=307"))
        dev.ready("dev")
        dev.run("dev", "location.href = %s; return true;" % json.dumps(dev.url("/found")))
        harness.wait_until(lambda: len(opened(opened_log)) >= 1, message="the first redirect's target opened")
        # A 307 repeats the form's method and body at the new address.
        dev.run("dev", "var f = document.createElement('form'); f.method = 'post'; f.action = %s; "
                       "document.body.appendChild(f); setTimeout(function () { f.submit(); }, 50); return true;"
                % json.dumps(dev.url("/temporary")))
        harness.wait_until(lambda: len(opened(opened_log)) >= 2, message="the second redirect's target opened")
        self.assertEqual(refused.requests, [])
        self.assertEqual(opened(opened_log), [refused.url("/landing?status=302"), refused.url("/landing?status=307")])
        self.assert_page_stayed(dev, "dev", dev.url("/"))

    def test_a_step_back_to_a_server_switched_away_from_is_refused(self):
        for step in ("history.back()", "history.go(-1)"):
            with self.subTest(step=step):
                s, program, window, dev, _, opened_log = self.start()
                first, second = e2e_pages.serve(s), e2e_pages.serve(s)
                first.add_driven("/app", "first", title="first server")
                second.add_driven("/app", "second", title="second server")
                dev.ready("dev")
                dev.order("dev", "await invoke('set_server', {url: %s}); return true;" % json.dumps(first.origin()))
                first.ready("first")
                first.order("first", "await invoke('set_server', {url: %s}); return true;" % json.dumps(second.origin()))
                second.ready("second")
                second.run("second", "setTimeout(function () { %s; }, 50); return true;" % step)
                harness.wait_until(lambda: opened(opened_log), message="the first server's page opened")
                self.assert_page_stayed(second, "second", second.url("/app"))
                self.assertEqual(opened(opened_log), [first.url("/app")])
                self.assertEqual(len(first.requested("/app")), 1, "the switched-away server was asked again")
                self.assertEqual(len(first.events_of("ready", "first")), 1, "the switched-away page came back")
                self.assertEqual(second.invoke("second", "get_server"), ("resolved", second.origin()))
                s.close()

    def test_a_page_of_another_site_is_judged_with_the_inputs_that_admitted_it(self):
        s, program, window, dev, refused, opened_log = self.start()
        company = e2e_pages.serve(s)
        company.add_driven("/app", "company", title="company app")
        # Another site than the development page's; the page stays in its web process (one that WebKit
        # moves to a new one is the next case's).
        origin = "http://localhost:%d" % company.port
        dev.ready("dev")
        before = web_processes(program)
        dev.order("dev", "await invoke('set_server', {url: %s}); return true;" % json.dumps(origin))
        self.assertEqual(company.ready("company")["href"], origin + "/app")
        self.assertEqual(web_processes(program), before)
        company.run("company", "setTimeout(function () { location.href = %s; }, 50); return true;"
                    % json.dumps(refused.url("/page")))
        harness.wait_until(lambda: opened(opened_log), message="the refused address opened")
        self.assertEqual(refused.requests, [])
        self.assertEqual(opened(opened_log), [refused.url("/page")])
        self.assert_page_stayed(company, "company", origin + "/app")

    def test_the_preview_window_loads_what_the_main_window_refuses(self):
        s, program, window, dev, elsewhere, opened_log = self.start()
        company = e2e_pages.serve(s)
        company.add_driven("/app", "app", title="company app")
        company.add_driven("/preview", "preview", title="company preview")
        elsewhere.add_driven("/page", "elsewhere", title="elsewhere")
        dev.ready("dev")
        dev.order("dev", "await invoke('set_server', {url: %s}); return true;" % json.dumps(company.origin()))
        company.ready("app")
        # The main window refuses the address first ...
        company.run("app", "setTimeout(function () { location.href = %s; }, 50); return true;"
                    % json.dumps(elsewhere.url("/page")))
        harness.wait_until(lambda: opened(opened_log), message="the refused address opened")
        self.assertEqual(elsewhere.requested("/page"), [])
        # ... and the preview window, which has no policy, then loads it at its own top level.
        self.assertEqual(company.invoke("app", "open_preview", {"url": company.url("/preview")}), ("resolved", None))
        program.wait_for_window(PREVIEW_TITLE)
        company.ready("preview")
        company.run("preview", "setTimeout(function () { location.href = %s; }, 50); return true;"
                    % json.dumps(elsewhere.url("/page")))
        loaded = elsewhere.ready("elsewhere")
        self.assertEqual(loaded["href"], elsewhere.url("/page"))
        self.assertEqual(len(elsewhere.requested("/page")), 1)
        self.assertEqual(opened(opened_log), [elsewhere.url("/page")])
        self.assert_page_stayed(company, "app", company.url("/app"))

    def start_with_cover(self, handled_schemes=("http", "https")):
        """The development page covered by its own link, with a refused server's page in a frame that
        can be shown over it, covered by a link of its own."""
        s = self.session()
        opened_log = s.install_default_handler(list(handled_schemes))
        dev = e2e_pages.dev_server(self, s)
        refused = e2e_pages.serve(s)
        refused.add_driven("/link", "frame", title="frame", body=WINDOW_LINK)
        dev.add_driven("/", "dev", title="development page",
                       body=WINDOW_LINK + HIDDEN_COVERING_FRAME % refused.url("/link"))
        program = s.launch(env={"TENRU_DEV_URL": dev.url("/")})
        window = program.wait_for_window(MAIN_TITLE)
        dev.ready("dev")
        refused.ready("frame")
        return s, window, dev, refused, opened_log

    def test_only_web_mail_and_phone_addresses_reach_the_desktop(self):
        schemes = ["http", "https", "mailto", "tel"] + [a.split(":")[0] for a in OTHER_PROGRAMS]
        s, window, dev, refused, opened_log = self.start_with_cover(schemes)
        clicks = iter(range(1000))

        def plain():
            # Never where the pointer already is: a move there would wait for a motion that never comes.
            offset = 20 * (next(clicks) % 2)
            e2e_pages.click(s.display, window, 400 + offset, 400 + offset)

        def with_control():
            s.display.run(["xdotool", "keydown", "ctrl"])
            try:
                plain()
            finally:
                s.display.run(["xdotool", "keyup", "ctrl"])
        # Each way a person's click can ask for an address: in the page, in the page asking for a new
        # tab or window, in a frame of a refused origin, and from that frame for the whole window.
        routes = [("page", dev, "dev", "", plain, "mailto:page@example.com"),
                  ("new-tab", dev, "dev", "", with_control, "https://example.com/new-tab"),
                  ("new-window", dev, "dev", "_blank", plain, "tel:+821000000001"),
                  ("frame", refused, "frame", "", plain, "mailto:frame@example.com"),
                  ("frame-to-top", refused, "frame", "_top", plain, "tel:+821000000002")]
        controls = []
        for route, server, client, target, click, control in routes:
            with self.subTest(route=route):
                if server is refused:
                    dev.run("dev", "document.getElementById('cover').style.display = 'block'; return true;")
                for address in OTHER_PROGRAMS + [control]:
                    server.run(client, SET_LINK % (json.dumps(address), json.dumps(target)))
                    click()
                # The web or mail address clicked last shows the route reaches the desktop.
                controls.append(control)
                harness.wait_until(lambda: control in opened(opened_log), message="the control address opened")
        # Without a person's click, mail and phone addresses go nowhere, whichever way a script asks.
        dev.run("dev", "window.open('mailto:opened@example.com'); window.open('tel:+821000000003'); return true;")
        dev.run("dev", "location.href = 'tel:+821000000004'; return true;")
        refused.run("frame", "top.location.href = 'mailto:top@example.com'; return true;")
        # And open_external keeps to web and mail addresses.
        for address in OTHER_PROGRAMS + ["tel:+821000000005"]:
            self.assertEqual(dev.invoke("dev", "open_external", {"url": address}), ("resolved", None))
        self.assertEqual(dev.invoke("dev", "open_external", {"url": "mailto:last@example.com"}), ("resolved", None))
        controls.append("mailto:last@example.com")
        harness.wait_until(lambda: "mailto:last@example.com" in opened(opened_log), message="the last address opened")
        self.assertEqual(sorted(opened(opened_log)), sorted(controls))
        self.assert_page_stayed(dev, "dev", dev.url("/"))

    def test_the_internal_http_host_reaches_no_loopback_server(self):
        s, program, window, dev, refused, opened_log = self.start()
        dev.ready("dev")
        # Every name under localhost is this computer.
        address = "http://tenru.localhost:%d/page" % refused.port
        dev.run("dev", "setTimeout(function () { location.href = %s; }, 50); return true;" % json.dumps(address))
        harness.wait_until(lambda: opened(opened_log), message="the refused address opened")
        self.assertEqual(refused.requests, [])
        self.assertEqual(opened(opened_log), [address])
        self.assert_page_stayed(dev, "dev", dev.url("/"))

    def test_no_page_or_frame_opens_the_programs_own_pages(self):
        s, window, dev, refused, opened_log = self.start_with_cover()
        own = "tenru://localhost/index.html?server=1"
        # The admitted page's own script ...
        dev.run("dev", "setTimeout(function () { location.href = %s; }, 50); return true;" % json.dumps(own))
        # ... and a person's click on a refused frame's link for the whole window, or for the frame.
        dev.run("dev", "document.getElementById('cover').style.display = 'block'; return true;")
        for offset, target in ((0, "_top"), (20, "")):
            refused.run("frame", SET_LINK % (json.dumps(own), json.dumps(target)))
            e2e_pages.click(s.display, window, 400 + offset, 400 + offset)
            # Long enough for the start page to load; nothing else says it did not.
            time.sleep(2)
        self.assert_page_stayed(dev, "dev", dev.url("/"))
        self.assertEqual(refused.run("frame", "return location.href;"), refused.url("/link"))
        self.assertEqual(refused.events_of("pagehide", "frame"), [])
        self.assertEqual(opened(opened_log), [])

    def test_a_page_with_an_opener_policy_loads_and_stays_judged(self):
        # Such a page WebKit moves to a web process of its own, under a new page identifier.
        variants = [("same-origin", None), ("same-origin-allow-popups", None),
                    ("same-origin", "require-corp"), ("same-origin-allow-popups", "require-corp")]
        s, program, window, dev, refused, opened_log = self.start()
        for index, (opener, embedder) in enumerate(variants):
            headers = [("Cross-Origin-Opener-Policy", opener)]
            if embedder:
                headers.append(("Cross-Origin-Embedder-Policy", embedder))
            dev.add("/isolated-%d" % index, e2e_pages.driven_page("isolated-%d" % index, title="isolated"), headers=headers)
        dev.add_redirect("/found", 302, refused.url("/landing"))
        client, href = "dev", dev.url("/")
        dev.ready(client)
        expected_opened = []
        for index, variant in enumerate(variants):
            with self.subTest(variant=variant):
                following, following_href = "isolated-%d" % index, dev.url("/isolated-%d" % index)
                dev.run(client, "setTimeout(function () { location.href = %s; }, 50); return true;"
                        % json.dumps(following_href))
                self.assertEqual(dev.ready(following)["href"], following_href)
                client, href = following, following_href
                self.assertEqual(dev.invoke(client, "alive"), ("resolved", None))
                # The page that arrived there is judged as the one before: a refused address and a
                # redirect to one reach no server.
                for step, address in (("direct", refused.url("/page?from=%d" % index)), ("redirect", dev.url("/found"))):
                    dev.run(client, "setTimeout(function () { location.href = %s; }, 50); return true;"
                            % json.dumps(address))
                    expected_opened.append(refused.url("/page?from=%d" % index) if step == "direct" else refused.url("/landing"))
                    harness.wait_until(lambda: len(opened(opened_log)) == len(expected_opened),
                                       message="the refused address opened")
                self.assertEqual(refused.requests, [])
                self.assert_page_stayed(dev, client, href)
        self.assertEqual(opened(opened_log), expected_opened)
        s.close()

        # A first page with such a policy loads as well.
        s, program, window, dev, refused, opened_log = self.start()
        dev.add("/isolated", e2e_pages.driven_page("isolated", title="isolated"),
                headers=[("Cross-Origin-Opener-Policy", "same-origin"), ("Cross-Origin-Embedder-Policy", "require-corp")])
        program.stop()
        program = s.launch(env={"TENRU_DEV_URL": dev.url("/isolated")})
        self.assertEqual(dev.ready("isolated")["href"], dev.url("/isolated"))
        self.assertEqual(dev.invoke("isolated", "alive"), ("resolved", None))


def web_processes(program):
    """The program's web processes alive now, by pid."""
    found = set()
    for pid in program.tree():
        try:
            with open("/proc/%d/comm" % pid, encoding="utf-8") as f:
                if f.read().startswith("WebKitWebProc"):
                    found.add(pid)
        except OSError:
            pass
    return found


def opened(log):
    with open(log, encoding="utf-8") as f:
        return f.read().splitlines()


if __name__ == "__main__":
    harness.main()
