"""The start page inside the real program, used with the pointer as a person uses it: it shows on the
main window, its link opens the company-server form, and its drag strip moves the window."""

import os
import shutil

import e2e_pages
import harness
from harness import MAIN_TITLE

from e2e_pages import BACKGROUND, LINK_COLOUR


def viewable(display, window):
    harness.wait_until(lambda: (display.geometry(window) or [None] * 5)[4] == "IsViewable",
                       message="the window on screen")
    return display.geometry(window)


class StartPageInTheProgram(harness.TestCase):
    def test_link_opens_the_form_and_the_strip_drags_the_window(self):
        s = self.session()
        program = s.launch()
        window = program.wait_for_window(MAIN_TITLE)
        display = s.display
        _, _, width, height, _ = viewable(display, window)
        harness.wait_until(lambda: display.pixel(window, 40, height - 40) == BACKGROUND,
                           message="the start page's background")

        link = e2e_pages.start_page_link(display, window)
        self.assertLess(abs(link[0] - width // 2), 40, "the link sits in the middle column")
        self.keep_screenshot(s, window, "start-page.png")
        button = e2e_pages.open_server_form(display, window)
        self.assertGreater(button[1], link[1] - 40, "the form takes the link's place")
        self.assertIsNone(e2e_pages.find_underline(display, window, LINK_COLOUR, tolerance=2, min_run=60),
                          "the link is hidden while the form shows")
        # The input has the focus, so typing needs no click (the screenshot shows the text in it; the
        # company-server test goes on to save what it types).
        e2e_pages.type_text(display, "tenru.example")
        self.keep_screenshot(s, window, "start-page-form.png")

        before = display.geometry(window)
        # The strip runs along the top edge; start in the middle, away from the window buttons.
        e2e_pages.drag(display, window, width // 2, 12, 160, 120)
        after = harness.wait_until(lambda: self.moved(display, window, before), timeout=10,
                                   message="the window to follow the drag")
        self.assertGreater(after[0] - before[0], 60)
        self.assertGreater(after[1] - before[1], 40)
        self.assertEqual(after[2:4], before[2:4], "a drag moves the window, it does not resize it")
        self.assertTrue(program.running())

    @staticmethod
    def moved(display, window, before):
        now = display.geometry(window)
        return now if now and now[:2] != before[:2] else None

    @staticmethod
    def keep_screenshot(s, window, name):
        path = os.path.join(s.artifacts(), name)
        s.display.run(["import", "-window", str(window), path], check=False)
        return path


if __name__ == "__main__":
    harness.main()
