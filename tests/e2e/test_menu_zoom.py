"""The View menu in the real program: the zoom keys zoom the page, tell it the factor and keep it in the
file "zoom", and the desktop's other zoom keys (Ctrl+plus, the keypad's) do the same; the next start
zooms to the saved factor without telling the page; the reload key loads the page again; and the
menu's server switch, chosen with the pointer, opens the start page's server form, which takes the
keys typed next."""

import os

import e2e_pages
import harness
from harness import MAIN_TITLE

# The page's zoom hook reports every factor it is told.
ZOOM_HOOK = "<script>window.__tenruZoom = function (factor) { report('zoom', {factor: factor}); };</script>"
# The layout width in CSS pixels: the window's width divided by the zoom factor.
LAYOUT_WIDTH = "return document.documentElement.clientWidth;"
SWITCH_TEXT = "서버 바꾸기…"


class ViewMenu(harness.TestCase):
    def launch(self, s, server, after=None):
        program = s.launch(env={"TENRU_DEV_URL": server.url("/")})
        window = program.wait_for_window(MAIN_TITLE)
        harness.wait_until(lambda: s.display.geometry(window)[4] == "IsViewable", message="the window on screen")
        return program, window, server.ready("app", after=after)

    def dev_page(self, s):
        # Other runs on this machine may hold the development port a while; waiting beats skipping.
        server = e2e_pages.dev_server(self, s, wait=180.0)
        server.add_driven("/", "app", title="dev app", body=ZOOM_HOOK)
        return server

    def press(self, s, window, key):
        s.display.activate(window)
        s.display.run(["xdotool", "key", "--clearmodifiers", key])

    def told(self, server, doc):
        return [e["factor"] for e in server.events_of("zoom", "app") if e["doc"] == doc]

    def wait_told(self, server, doc, factors):
        harness.wait_until(lambda: self.told(server, doc) == factors,
                           message="the page told %r (so far %r)" % (factors, self.told(server, doc)))

    def saved(self, s):
        try:
            with open(os.path.join(s.app_data_dir, "zoom"), "rb") as f:
                return f.read()
        except OSError:
            return None

    def test_zoom_keys_tell_the_page_and_the_saved_zoom_returns_without_the_hook(self):
        s = self.session()
        server = self.dev_page(s)
        program, window, first = self.launch(s, server)
        actual_width = server.run("app", LAYOUT_WIDTH)

        self.press(s, window, "ctrl+equal")
        self.wait_told(server, first["doc"], [1.1])
        self.press(s, window, "ctrl+equal")
        self.wait_told(server, first["doc"], [1.1, 1.25])
        harness.wait_until(lambda: self.saved(s) == b"1.25", message="the file to hold 1.25")
        self.assertAlmostEqual(server.run("app", LAYOUT_WIDTH), actual_width / 1.25, delta=1)

        self.press(s, window, "ctrl+0")
        self.wait_told(server, first["doc"], [1.1, 1.25, 1])
        harness.wait_until(lambda: self.saved(s) == b"1", message="the file to hold 1")
        self.assertEqual(server.run("app", LAYOUT_WIDTH), actual_width)
        # Written beside the file and renamed into place: no temporary file is left.
        self.assertEqual([n for n in os.listdir(s.app_data_dir) if "zoom" in n], ["zoom"])

        # The next start zooms to the saved factor before the page loads, and tells the page nothing.
        program.stop()
        with open(os.path.join(s.app_data_dir, "zoom"), "wb") as f:
            f.write(b"1.25")
        program, window, second = self.launch(s, server, after=first)
        self.assertAlmostEqual(server.run("app", LAYOUT_WIDTH), actual_width / 1.25, delta=1)
        self.assertEqual(self.told(server, second["doc"]), [])
        self.assertEqual(self.saved(s), b"1.25")

        # From the restored factor the steps go on as usual.
        self.press(s, window, "ctrl+minus")
        self.wait_told(server, second["doc"], [1.1])

    def test_reload_key_loads_the_page_again(self):
        s = self.session()
        server = self.dev_page(s)
        program, window, first = self.launch(s, server)
        loads = len([r for r in server.requested("/") if r["path"] == "/"])
        self.press(s, window, "ctrl+r")
        second = server.ready("app", after=first)
        self.assertNotEqual(second["doc"], first["doc"])
        self.assertEqual(second["href"], server.url("/"))
        self.assertGreater(len([r for r in server.requested("/") if r["path"] == "/"]), loads)
        self.assertTrue(program.running())

    def test_zoom_keys_of_the_desktop_beside_the_menus_own(self):
        s = self.session()
        server = self.dev_page(s)
        program, window, first = self.launch(s, server)
        # Ctrl+plus is Ctrl+Shift+= here, and the keypad has +, - and 0 of its own.
        expected = []
        for key, factor in (("ctrl+plus", 1.1), ("ctrl+KP_Add", 1.25), ("ctrl+KP_Subtract", 1.1), ("ctrl+KP_0", 1),
                            ("ctrl+KP_Add", 1.1), ("ctrl+minus", 1), ("ctrl+KP_Subtract", 0.9), ("ctrl+equal", 1)):
            self.press(s, window, key)
            expected.append(factor)
            self.wait_told(server, first["doc"], expected)
        harness.wait_until(lambda: self.saved(s) == b"1", message="the file to hold 1")
        self.assertTrue(program.running())

    def test_server_switch_in_the_menu_opens_the_start_page_form_and_the_keys_reach_it(self):
        s = self.session()
        server = self.dev_page(s)
        company = e2e_pages.serve(s)
        company.add("/favicon.svg", e2e_pages.SVG_ICON, "image/svg+xml")
        company.add_driven("/app", "company", title="company app")
        program, window, first = self.launch(s, server)

        choose_server_switch(s, program, window, s.artifacts())
        server.wait_for_event("pagehide", lambda e: e["doc"] == first["doc"])
        wait_for_server_form(s, window)
        s.display.screenshot(os.path.join(s.artifacts(), "server-form.png"))
        # The form has focused its address field, and the page holds the keys: no click is needed.
        e2e_pages.type_text(s.display, company.origin())
        e2e_pages.press(s.display, "Return")
        self.assertEqual(company.ready("company")["href"], company.url("/app"))
        self.assertTrue(program.running())


def choose_server_switch(s, program, window, artifacts=None):
    """Opens the window's menu with the pointer and picks the View submenu's server switch."""
    x, y = menu_button(s.display, window)
    e2e_pages.click(s.display, window, x, y)
    top = harness.wait_until(lambda: popups(program, window), message="the menu to open")[0]
    if artifacts:
        s.display.screenshot(os.path.join(artifacts, "menu-open.png"))

    # Four submenus, one row each; View is the third.
    _, _, width, height, _ = s.display.geometry(top)
    s.display.run(["xdotool", "mousemove", "--window", str(top), "--sync", str(width // 3), str(round(height * 2.5 / 4))])
    view = harness.wait_until(lambda: [w for w in popups(program, window) if w != top], message="the View submenu")[0]
    if artifacts:
        s.display.screenshot(os.path.join(artifacts, "view-submenu.png"))

    # The server switch is the submenu's last row.
    _, _, width, height, _ = s.display.geometry(view)
    e2e_pages.click(s.display, view, width // 3, height - 16)
    harness.wait_until(lambda: not popups(program, window), message="the menu to close")


def wait_for_server_form(s, window):
    harness.wait_until(lambda: e2e_pages.find_underline(s.display, window, e2e_pages.PRIMARY_BUTTON, tolerance=6, min_run=120),
                       message="the start page's server form")


def menu_button(display, window):
    """Window-relative centre of the menu button: the rightmost light icon in the title bar's corner."""
    _, _, rows = e2e_pages.window_pixels(display, window)
    light = [(x, y) for y, row in enumerate(rows[:100]) for x, colour in enumerate(row[:400]) if min(colour) > 0xB0]
    if not light:
        raise AssertionError("no window buttons drawn in the title bar's corner")
    right = max(x for x, _ in light)
    icon = [(x, y) for x, y in light if x > right - 24]
    return (sum(x for x, _ in icon) // len(icon), sum(y for _, y in icon) // len(icon))


def popups(program, main_window):
    """The program's open menus: its visible windows other than the main one and GTK's hidden helper."""
    found = []
    for w in program.windows():
        geometry = program.session.display.geometry(w)
        if w != main_window and geometry and geometry[0] >= 0 and geometry[2] > 20:
            found.append(w)
    return found


if __name__ == "__main__":
    harness.main()
