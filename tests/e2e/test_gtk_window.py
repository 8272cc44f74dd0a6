"""The real program's window chrome and navigation signals: drag regions, the menu's accelerators,
new-window requests and refused top-level navigations handed to the desktop."""

import os

import e2e_pages
import harness
from harness import LOCAL_DEV_PORT, MAIN_TITLE

DRAG_PAGE_BODY = ("<div data-tenru-drag-region style='position:fixed;left:0;top:0;right:0;height:80px;"
                  "background:#333'></div>"
                  "<a id='blank' href='https://example.invalid/new' target='_blank' "
                  "style='position:fixed;left:40px;top:200px'>new tab</a>"
                  "<a id='away' href='%s' style='position:fixed;left:40px;top:300px'>away</a>")


def opened(log):
    with open(log) as f:
        return [line.strip() for line in f if line.strip()]


class WindowChrome(harness.TestCase):
    def launch(self, s, away="http://127.0.0.1:1/"):
        server = s.server(LOCAL_DEV_PORT)
        server.add_page("/", harness.page("chrome", body=DRAG_PAGE_BODY % away))
        program = s.launch(env={"TENRU_DEV_URL": server.url("/")})
        window = program.wait_for_window(MAIN_TITLE)
        server.wait_for_event("load")
        harness.wait_until(lambda: s.display.geometry(window)[4] == "IsViewable", message="the window on screen")
        return server, program, window

    def click(self, s, window, x, y, button="1"):
        s.display.run(["xdotool", "mousemove", "--window", str(window), str(x), str(y), "click", button])

    def test_drag_region_moves_the_window_and_a_double_click_maximizes_it(self):
        s = self.session()
        server, program, window = self.launch(s)
        before = s.display.geometry(window)
        # A person holds the button a moment before moving; the drag starts once the press is handled.
        s.display.run(["xdotool", "mousemove", "--window", str(window), "400", "40", "mousedown", "1", "sleep", "0.5"])
        s.display.run(["xdotool", "mousemove_relative", "--sync", "60", "0"])
        s.display.run(["xdotool", "mousemove_relative", "--sync", "60", "50"])
        s.display.run(["xdotool", "sleep", "0.3", "mouseup", "1"])
        moved = harness.wait_until(lambda: (lambda g: g if g[:2] != before[:2] else None)(s.display.geometry(window)),
                                   message="the window to move")
        self.assertEqual(moved[2:4], before[2:4])
        s.display.run(["xdotool", "mousemove", "--window", str(window), "400", "40", "click", "--repeat", "2", "--delay", "80", "1"])
        harness.wait_until(lambda: "MAXIMIZED_VERT" in s.display.net_wm_state(window), message="the window maximized")

    def test_right_edge_resizes_the_frameless_window(self):
        s = self.session()
        server, program, window = self.launch(s)
        x, y, width, height, _ = s.display.geometry(window)
        s.display.run(["xdotool", "mousemove", "--window", str(window), str(width - 2), "400", "mousedown", "1",
                       "sleep", "0.3", "mousemove_relative", "--sync", "50", "0", "sleep", "0.3",
                       "mousemove_relative", "--sync", "50", "0", "sleep", "0.3", "mouseup", "1"])
        harness.wait_until(lambda: s.display.geometry(window)[2] > width, message="a wider window")
        self.assertEqual(s.display.geometry(window)[3], height)

    def test_a_response_the_web_view_cannot_show_is_saved_in_the_download_folder(self):
        s = self.session()
        payload = bytes(range(256)) * 8
        server = s.server(LOCAL_DEV_PORT)
        server.add_page("/", harness.page("download", script="window.addEventListener('load', function () {"
                                                           " location.href = '/files/data.bin'; });"))
        server.add_page("/files/data.bin", payload, "application/octet-stream")
        program = s.launch(env={"TENRU_DEV_URL": server.url("/")})
        program.wait_for_window(MAIN_TITLE)
        folder = os.path.join(s.home, "Downloads")

        def saved():
            names = os.listdir(folder) if os.path.isdir(folder) else []
            done = [n for n in names if not n.endswith(".wkdownload")]
            return done if len(done) == 1 and open(os.path.join(folder, done[0]), "rb").read() == payload else None
        harness.wait_until(saved, message="the download saved")

    def test_close_accelerator_asks_to_close_and_the_main_window_only_hides(self):
        s = self.session()
        server, program, window = self.launch(s)
        s.display.activate(window)
        s.display.run(["xdotool", "key", "ctrl+w"])
        harness.wait_until(lambda: s.display.geometry(window)[4] != "IsViewable", message="the window hidden")
        self.assertTrue(program.running())

    def test_editing_accelerators_work_in_the_page_s_field(self):
        s = self.session()
        dev = e2e_pages.dev_server(self, s, wait=120.0)
        dev.add_driven("/", "edit", title="edit", body="<input id='field' style='position:fixed;left:40px;top:200px;width:300px'>")
        program = s.launch(env={"TENRU_DEV_URL": dev.url("/")})
        window = program.wait_for_window(MAIN_TITLE)
        dev.ready("edit")
        harness.wait_until(lambda: s.display.geometry(window)[4] == "IsViewable", message="the window on screen")
        value = lambda: dev.run("edit", "return document.getElementById('field').value;")
        self.click(s, window, 60, 210)
        e2e_pages.type_text(s.display, "hello")
        harness.wait_until(lambda: value() == "hello", message="the typed text")
        for keys, expected in (("ctrl+a ctrl+x", ""), ("ctrl+v", "hello"), ("ctrl+v", "hellohello")):
            s.display.run(["xdotool", "key", "--clearmodifiers"] + keys.split())
            harness.wait_until(lambda: value() == expected, message="%r after %s (now %r)" % (expected, keys, value()))

    def test_quit_accelerator_ends_the_program(self):
        s = self.session()
        server, program, window = self.launch(s)
        s.display.activate(window)
        s.display.run(["xdotool", "key", "ctrl+q"])
        self.assertEqual(program.wait(), 0)

    def test_new_window_and_refused_navigation_go_to_the_desktop(self):
        s = self.session()
        log = s.install_default_handler(["http", "https"])
        other = s.server()
        other.add_page("/", harness.page("elsewhere"))
        server, program, window = self.launch(s, away=other.url("/"))
        self.click(s, window, 50, 205)
        harness.wait_until(lambda: "https://example.invalid/new" in opened(log), message="the new-tab link opened")
        self.click(s, window, 50, 305)
        harness.wait_until(lambda: other.url("/") in opened(log), message="the refused address opened")
        # The main window kept its page (the refused page never loaded in it) and no window came.
        self.assertEqual(other.events_of("load"), [])
        self.assertEqual(len(program.windows()), 1)


if __name__ == "__main__":
    harness.main()
