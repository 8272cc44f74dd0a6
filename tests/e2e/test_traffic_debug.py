"""Window-button diagnostics of the real program: with TENRU_TRAFFIC_DEBUG present (empty), three
reports of the main window's frame and of its header bar's close, minimise and maximise buttons on
standard error; without it, none."""

import re
import time

import harness
from harness import MAIN_TITLE

WINDOW_LINE = re.compile(r"^\[traffic\] window (\d+(?:\.\d+)?)x(\d+(?:\.\d+)?) pt \u00b7 scale (\d+(?:\.\d+)?)$")
NUMBER = r"(-?\d+\.\d\d)"
BUTTON_LINE = re.compile(r"^\[traffic\] (close|miniaturize|zoom): left=%s top=%s w=%s h=%s center=\(%s,%s\)$"
                         % ((NUMBER,) * 6))
# Where the main window asks for its buttons, in logical points from its top-left corner.
BUTTONS_POSITION = (13.0, 22.75)
# The header bar lies at that point; the theme keeps a margin above and below the buttons inside it
# (8 px in the default theme), so the first button starts at the point's left and a little below it.
TOP_SLACK = 10.0
# The thread reports three times, 1.5 s apart; a fourth would come within this wait after the third.
AFTER_LAST_REPORT = 2.5


def traffic_lines(program):
    return [line for line in program.stderr_text().splitlines() if line.startswith("[traffic]")]


def reports(lines):
    """The lines grouped into reports, each a window line followed by its button lines."""
    grouped = []
    for line in lines:
        if WINDOW_LINE.match(line):
            grouped.append([line])
        else:
            if not grouped:
                raise AssertionError("a button line before any window line: %r" % line)
            grouped[-1].append(line)
    return grouped


def light_pixels_around(display, window, x, y, radius=5):
    """How many pixels near the window point (x, y) are light, as the button glyphs are drawn."""
    out = display.run(["xwininfo", "-id", str(window)])
    width = int(re.search(r"Width:\s+(\d+)", out).group(1))
    height = int(re.search(r"Height:\s+(\d+)", out).group(1))
    left, _, top, _ = display.frame_margins(window, width, height)
    crop = "%dx%d+%d+%d" % (2 * radius + 1, 2 * radius + 1, left + x - radius, top + y - radius)
    text = display.run(["import", "-window", str(window), "-crop", crop, "-depth", "8", "txt:-"])
    colours = re.findall(r"srgba?\((\d+),(\d+),(\d+)", text)
    return sum(1 for colour in colours if min(int(v) for v in colour) > 150)


def wait_for_reports(program, count):
    return harness.wait_until(lambda: len(reports(traffic_lines(program))) >= count and traffic_lines(program),
                              message="%d window-button reports" % count)


class WindowButtonDiagnostics(harness.TestCase):
    def assert_report(self, report):
        frame = WINDOW_LINE.match(report[0])
        self.assertEqual(frame.groups(), ("1360", "860", "1"), report[0])
        buttons = {}
        for line in report[1:]:
            match = BUTTON_LINE.match(line)
            self.assertIsNotNone(match, line)
            name = match.group(1)
            left, top, width, height, center_x, center_y = (float(v) for v in match.groups()[1:])
            self.assertGreater(width, 0, line)
            self.assertGreater(height, 0, line)
            # The centre is derived from the printed box; only the printing's rounding may part them.
            self.assertAlmostEqual(center_x - left, width / 2, delta=0.011, msg=line)
            self.assertAlmostEqual(center_y - top, height / 2, delta=0.011, msg=line)
            buttons[name] = (left, top, width, height)
        self.assertEqual([BUTTON_LINE.match(line).group(1) for line in report[1:]], ["close", "miniaturize", "zoom"])
        left, top = buttons["close"][:2]
        self.assertAlmostEqual(left, BUTTONS_POSITION[0], delta=0.5, msg=report)
        self.assertTrue(BUTTONS_POSITION[1] - 0.5 <= top <= BUTTONS_POSITION[1] + TOP_SLACK, report)
        # The buttons stand in one row, left to right, without overlapping.
        row = [buttons[name] for name in ("close", "miniaturize", "zoom")]
        for before, after in zip(row, row[1:]):
            self.assertGreaterEqual(after[0], before[0] + before[2], report)
            self.assertEqual(after[1], before[1], report)

    def test_empty_value_writes_three_reports_of_the_header_bar_buttons(self):
        s = self.session()
        program = s.launch(env={"TENRU_TRAFFIC_DEBUG": ""})
        program.wait_for_window(MAIN_TITLE)
        wait_for_reports(program, 3)
        time.sleep(AFTER_LAST_REPORT)
        found = reports(traffic_lines(program))
        self.assertEqual(len(found), 3, found)
        for report in found:
            self.assert_report(report)
        self.assertTrue(program.running())
        # The report tells where the buttons are drawn: each glyph is light on the dark window.
        window = program.windows(MAIN_TITLE)[0]
        for line in found[-1][1:]:
            center_x, center_y = (float(v) for v in BUTTON_LINE.match(line).groups()[5:])
            self.assertGreater(light_pixels_around(s.display, window, round(center_x), round(center_y)), 0, line)
        self.assertEqual(light_pixels_around(s.display, window, 400, 400), 0, "the page itself is dark")

    def test_a_hidden_window_is_still_reported(self):
        s = self.session()
        program = s.launch(env={"TENRU_TRAFFIC_DEBUG": ""})
        window = program.wait_for_window(MAIN_TITLE)
        harness.wait_until(lambda: s.display.geometry(window)[4] == "IsViewable", message="the window on screen")
        s.display.request_close(window)
        harness.wait_until(lambda: s.display.geometry(window)[4] == "IsUnMapped", message="the window hidden")
        before_hiding = len(reports(traffic_lines(program)))
        if before_hiding == 3:
            self.skipTest("every report came before the window could be hidden")
        wait_for_reports(program, 3)
        for report in reports(traffic_lines(program))[before_hiding:]:
            self.assert_report(report)

    def test_without_the_variable_nothing_is_reported(self):
        s = self.session()
        program = s.launch()
        program.wait_for_window(MAIN_TITLE)
        # Longer than the three reports would take after start-up.
        time.sleep(3 * 1.5 + AFTER_LAST_REPORT)
        self.assertTrue(program.running())
        self.assertEqual(traffic_lines(program), [])


if __name__ == "__main__":
    harness.main()
