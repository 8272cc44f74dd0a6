"""The window-state store: what the user did to a window comes back on the next start, the file is
always whole, and a damaged or out-of-reach record never leaves the window lost."""

import json
import os

import harness
from harness import MAIN_TITLE

STATE_FILE = ".window-state.json"


def read_states(s):
    try:
        with open(os.path.join(s.app_data_dir, STATE_FILE), encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def seed_states(s, text):
    os.makedirs(s.app_data_dir, exist_ok=True)
    with open(os.path.join(s.app_data_dir, STATE_FILE), "w", encoding="utf-8") as f:
        f.write(text)


def main_record(x=300, y=200, width=1000, height=700, **flags):
    record = {"x": x, "y": y, "width": width, "height": height, "maximized": False, "visible": True,
              "decorated": True, "fullscreen": False}
    record.update(flags)
    return {"main": record}


class WindowState(harness.TestCase):
    def open_main(self, s):
        program = s.launch()
        window = program.wait_for_window(MAIN_TITLE)
        harness.wait_until(lambda: s.display.geometry(window)[4] == "IsViewable", message="the window on screen")
        return program, window

    def test_size_and_position_survive_a_restart(self):
        s = self.session(bus=False)
        program, window = self.open_main(s)
        s.display.move(window, 150, 120)
        s.display.resize(window, 1100, 720)
        moved = s.display.geometry(window)
        # The window manager sizes the whole window; the content is that less any border of its own.
        width, height = moved[2:4]
        self.assertLessEqual(abs(width - 1100), 20)
        harness.wait_until(lambda: (read_states(s) or {}).get("main", {}).get("width") == width,
                           message="the new size saved")
        saved = read_states(s)["main"]
        self.assertEqual((saved["width"], saved["height"]), (width, height))
        self.assertEqual((saved["maximized"], saved["fullscreen"], saved["visible"], saved["decorated"]),
                         (False, False, True, True))
        program.stop()

        again, window = self.open_main(s)
        self.assertEqual(s.display.geometry(window)[:4], moved[:4])
        # Only the file itself is left in the folder: no temporary file beside it.
        self.assertEqual(sorted(n for n in os.listdir(s.app_data_dir) if "window-state" in n), [STATE_FILE])

    def test_maximized_and_fullscreen_survive_a_restart_and_keep_the_normal_size(self):
        for toggle, atom, key in ((harness.Display.toggle_maximized, "_NET_WM_STATE_MAXIMIZED_HORZ", "maximized"),
                                  (harness.Display.toggle_fullscreen, "_NET_WM_STATE_FULLSCREEN", "fullscreen")):
            with self.subTest(key), self.session(bus=False) as s:
                seed_states(s, json.dumps(main_record()))
                program, window = self.open_main(s)
                toggle(s.display, window)
                harness.wait_until(lambda: (read_states(s) or {}).get("main", {}).get(key), message=key + " saved")
                self.assertEqual(read_states(s)["main"]["width"], 1000, "the normal size is kept")
                program.stop()

                again, window = self.open_main(s)
                harness.wait_until(lambda: atom in s.display.net_wm_state(window), message=key + " restored")
                toggle(s.display, window)
                harness.wait_until(lambda: s.display.geometry(window)[2:4] == (1000, 700),
                                   message="the normal size after leaving " + key)

    def test_unusable_records_fall_back_to_the_default_window(self):
        cases = [
            ("not json", "{ this is not json"),
            ("wrong types", json.dumps({"main": {"x": "1", "y": None, "width": 2.5, "height": -4}})),
            ("off every monitor", json.dumps(main_record(x=30000, y=30000))),
        ]
        for name, text in cases:
            with self.subTest(name), self.session(bus=False) as s:
                seed_states(s, text)
                program, window = self.open_main(s)
                x, y, width, height, _ = s.display.geometry(window)
                if name == "off every monitor":
                    # The saved size is still good; only the position is dropped.
                    self.assertEqual((width, height), (1000, 700))
                else:
                    self.assertEqual((width, height), (1360, 860))
                self.assertTrue(0 <= x < harness.SCREEN[0] and 0 <= y < harness.SCREEN[1], (x, y))
                # The next save replaces the damaged file with a whole one.
                s.display.move(window, 100, 100)
                harness.wait_until(lambda: read_states(s) and "main" in read_states(s), message="a whole file")
                program.stop()

    def test_hidden_main_window_is_saved_hidden_but_opens_shown(self):
        s = self.session(bus=False)
        program, window = self.open_main(s)
        s.display.request_close(window)
        harness.wait_until(lambda: (read_states(s) or {}).get("main", {}).get("visible") is False,
                           message="the hidden state saved")
        program.stop()
        # A launch must never leave the user without a window.
        self.open_main(s)


if __name__ == "__main__":
    harness.main()
