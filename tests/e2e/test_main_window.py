"""The main window as the user first sees it: title, size, the class the desktop knows it by, the
embedded start page, the development URL with the fixed user agent, and a start with standard error
closed. The keys typed after start reach the page, and the menu button is still reached with Tab. Other programs on the session bus can neither reopen it nor work its menu."""

import os
import re
import time

import harness
from harness import BUNDLE_ID, MAIN_TITLE, USER_AGENT
from test_menu_zoom import popups

# Every key the page's document receives is reported, with whether the document has the focus.
KEY_RECORDER = """
var typed = "";
document.addEventListener("keydown", function (event) {
  typed += event.key.length === 1 ? event.key : "<" + event.key + ">";
  report("keys", {typed: typed, has_focus: document.hasFocus(), field: document.activeElement.id || ""});
});
"""

FAVICON = b"<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'><rect width='16' height='16'/></svg>"


class MainWindow(harness.TestCase):
    def test_start_page_window_is_one_window_of_1360_by_860(self):
        s = self.session()
        program = s.launch()
        window = program.wait_for_window(MAIN_TITLE)
        harness.wait_until(lambda: s.display.geometry(window)[4] == "IsViewable", message="the window on screen")
        x, y, width, height, _ = s.display.geometry(window)
        self.assertEqual((width, height), (1360, 860))
        self.assertEqual(program.windows(MAIN_TITLE), [window])
        # The start page paints the window's own dark grey; a blank or failed web view would not.
        harness.wait_until(lambda: s.display.pixel(window, 40, height - 40) == (0x1A, 0x1D, 0x21),
                           message="the start page's background")

    def test_window_class_is_the_application_id(self):
        s = self.session()
        program = s.launch()
        window = program.wait_for_window(MAIN_TITLE)
        # Instance and class alike: the desktop matches the window to chat.tenru.app.desktop by either.
        self.assertEqual(s.display.wm_class(window).strip(), 'WM_CLASS(STRING) = "%s", "%s"' % (BUNDLE_ID, BUNDLE_ID))
        # The application id is claimed on no bus: the program's own guard keeps it to one instance.
        self.assertNotIn(BUNDLE_ID, s.display.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                                   "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames"]))

    def test_other_programs_on_the_session_bus_cannot_work_the_application(self):
        s = self.session()
        program = s.launch()
        window = program.wait_for_window(MAIN_TITLE)

        def bus(*argv):
            return s.display.run(["gdbus", "call", "--session"] + list(argv), check=False)

        names = bus("--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                    "--method", "org.freedesktop.DBus.ListNames")
        ours = [name for name in re.findall(r"':[0-9.]+'", names)
                if "uint32 %d" % program.pid in bus("--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                                                    "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID", name.strip("'"))]
        self.assertEqual(len(ours), 1, names)
        application = ["--dest", ours[0].strip("'"), "--object-path", "/" + BUNDLE_ID.replace(".", "/")]
        # The menu's actions belong to the windows, not to the application object on the bus.
        self.assertEqual(bus(*application, "--method", "org.gtk.Actions.List").strip(), "(@as [],)")
        # An activation is no reopen, and no action of the menu can be had through the application.
        bus(*application, "--method", "org.gtk.Application.Activate", "{}")
        bus(*application, "--method", "org.freedesktop.Application.ActivateAction", "quit", "[]", "{}")
        time.sleep(1.0)
        self.assertTrue(program.running())
        self.assertEqual(program.windows(), [window])

    def test_start_page_is_served_from_the_embedded_assets_and_probes_the_saved_server(self):
        s = self.session()
        server = s.server()
        server.add_page("/favicon.svg", FAVICON, "image/svg+xml")
        server.add_page("/app", harness.page("company app"))
        # The saved company server makes the start page probe it and then move on to its /app. It can
        # only learn of that server through get_server, which is granted to the embedded pages served
        # under tenru://localhost/ alone: a probe here means the window runs the embedded start page.
        os.makedirs(s.app_data_dir)
        with open(os.path.join(s.app_data_dir, "server"), "w") as f:
            f.write(server.url("/"))
        program = s.launch()
        program.wait_for_window(MAIN_TITLE)
        loaded = server.wait_for_event("load", lambda e: e["href"] == server.url("/app"))
        self.assertEqual(loaded["user_agent_js"], USER_AGENT)
        probes = [r for r in server.requests if r["path"].startswith("/favicon.svg?v=2&ts=")]
        self.assertTrue(probes, "the start page probed the server: %r" % server.requests)
        self.assertEqual(probes[0]["headers"].get("user-agent"), USER_AGENT)

    def test_development_url_loads_with_the_exact_user_agent(self):
        s = self.session()
        server = s.server()
        server.add_page("/dev.html", harness.page("dev page"))
        program = s.launch(env={"TENRU_DEV_URL": server.url("/dev.html")})
        program.wait_for_window(MAIN_TITLE)
        loaded = server.wait_for_event("load")
        self.assertEqual(loaded["href"], server.url("/dev.html"))
        self.assertEqual(loaded["user_agent_js"], USER_AGENT)
        self.assertEqual(loaded["user_agent"], USER_AGENT)
        first = next(r for r in server.requests if r["path"] == "/dev.html")
        self.assertEqual(first["headers"].get("user-agent"), USER_AGENT)

    def test_keys_typed_after_start_reach_the_page_and_tab_reaches_the_menu_button(self):
        s = self.session()
        server = s.server()
        server.add_page("/keys.html", harness.page("keys", body="<input id='field' autofocus>", script=KEY_RECORDER))
        program = s.launch(env={"TENRU_DEV_URL": server.url("/keys.html")})
        window = program.wait_for_window(MAIN_TITLE)
        server.wait_for_event("load")
        harness.wait_until(lambda: s.display.active_window() == window, message="the window focused")

        def typed(text):
            return server.wait_for_event("keys", lambda e: e["typed"] == text)

        s.display.run(["xdotool", "type", "--delay", "30", "ab"])
        first = typed("ab")
        self.assertEqual((first["has_focus"], first["field"]), (True, "field"))

        # Tab leaves the page's one field and, past the web view's own stop at the end of the page,
        # comes to the window's menu button, where Return opens the menu.
        s.display.run(["xdotool", "key", "Tab"])
        typed("ab<Tab>")
        opened = False
        for _ in range(3):
            s.display.run(["xdotool", "key", "Tab"])
            s.display.run(["xdotool", "key", "Return"])
            try:
                harness.wait_until(lambda: popups(program, window), timeout=3, message="the menu")
                opened = True
                break
            except AssertionError:
                pass
        self.assertTrue(opened, "the menu button was not reached with Tab")
        s.display.run(["xdotool", "key", "Escape"])
        harness.wait_until(lambda: not popups(program, window), message="the menu to close")
        # Once the menu is closed the page has the keys again, and nothing else was typed into it.
        s.display.run(["xdotool", "type", "--delay", "30", "c"])
        again = server.wait_for_event("keys", lambda e: e["typed"].endswith("c"))
        self.assertEqual(again["typed"].replace("<Return>", "").replace("<Tab>", ""), "abc")
        self.assertTrue(again["has_focus"])
        self.assertTrue(program.running())

    def test_starts_with_standard_error_closed(self):
        s = self.session()
        server = s.server()
        server.add_page("/dev.html", harness.page("dev page"))
        program = s.launch(env={"TENRU_DEV_URL": server.url("/dev.html")}, stderr="closed")
        program.wait_for_window(MAIN_TITLE)
        server.wait_for_event("load")
        self.assertTrue(program.running())
        # The closed stream was opened again on the null device, so diagnostic lines go nowhere.
        self.assertEqual(os.readlink("/proc/%d/fd/2" % program.pid), "/dev/null")


if __name__ == "__main__":
    harness.main()
