"""A home folder that does not exist, or that cannot be read or searched, is no reason to crash: the
program starts, shows its start page, and its web processes still load the program's extension."""

import os

import harness
from harness import MAIN_TITLE

EXTENSION_FILE = "libtenru-web-extension.so"
# Folder permissions hold the program back only when it runs as a user of its own; the harness runs as
# root, so these cases run the program as the unprivileged "nobody".
NOBODY = 65534
# Empty counts as unset, for GLib and for the program alike: every folder then comes from the home.
NO_XDG_FOLDERS = {"XDG_DATA_HOME": "", "XDG_CONFIG_HOME": "", "XDG_CACHE_HOME": ""}


def as_nobody(s):
    """A launcher of the program as the unprivileged user, who owns the session's runtime folder."""
    os.chmod(s.root, 0o755)
    os.chown(s.runtime_dir, NOBODY, NOBODY)
    path = os.path.join(s.root, "tenru-desktop-as-nobody")
    with open(path, "w") as f:
        f.write('#!/bin/sh\nexec setpriv --reuid=%d --regid=%d --clear-groups -- "%s" "$@"\n'
                % (NOBODY, NOBODY, harness.OPTIONS.program))
    os.chmod(path, 0o755)
    return path


def extension_mapped(program):
    """Whether a process of the program, other than the program itself, has the extension loaded."""
    for pid in program.tree()[1:]:
        try:
            with open("/proc/%d/maps" % pid) as f:
                if EXTENSION_FILE in f.read():
                    return True
        except OSError:
            continue
    return False


class HomeFolder(harness.TestCase):
    def start_and_see_the_start_page(self, s, program):
        window = program.wait_for_window(MAIN_TITLE)
        harness.wait_until(lambda: s.display.geometry(window)[4] == "IsViewable", message="the window on screen")
        height = s.display.geometry(window)[3]
        # The start page paints the window's own dark grey; a web view without a web process would not.
        harness.wait_until(lambda: s.display.pixel(window, 40, height - 40) == (0x1A, 0x1D, 0x21),
                           message="the start page's background")
        harness.wait_until(lambda: extension_mapped(program), message="the extension loaded in a web process")
        self.assertTrue(program.running())
        self.assertNotIn("extension not found", program.stderr_text())

    def test_a_home_folder_that_does_not_exist(self):
        cases = [
            ("with the XDG folders set", {}),
            ("with every folder under the missing home", NO_XDG_FOLDERS),
        ]
        for name, extra in cases:
            with self.subTest(name):
                s = self.session()
                missing = os.path.join(s.root, "no-such-home")
                program = s.launch(env=dict(extra, HOME=missing))
                self.start_and_see_the_start_page(s, program)

    def test_the_home_of_the_user_nobody(self):
        # As the system gives it: "/nonexistent", which this user can never make.
        self.assertFalse(os.path.exists("/nonexistent"))
        s = self.session(bus=False)
        program = s.launch(env=dict(NO_XDG_FOLDERS, HOME="/nonexistent"), executable=as_nobody(s), cwd="/")
        self.start_and_see_the_start_page(s, program)
        self.assertFalse(os.path.exists("/nonexistent"))

    def test_a_home_folder_that_cannot_be_searched_or_read(self):
        cases = [
            # Its path cannot be resolved: a folder on the way to it may not be searched.
            ("behind a folder that cannot be searched", os.path.join("locked", "home"), "locked"),
            # It resolves, but nothing in it can be read or made.
            ("a home that cannot be read", "closed-home", "closed-home"),
        ]
        for name, home, closed in cases:
            with self.subTest(name):
                # Another user's session bus does not take this user; the program runs without one.
                s = self.session(bus=False)
                launcher = as_nobody(s)
                home_path = os.path.join(s.root, home)
                os.makedirs(home_path)
                closed_path = os.path.join(s.root, closed)
                os.chown(closed_path, NOBODY, NOBODY)
                os.chmod(closed_path, 0)
                program = s.launch(env=dict(NO_XDG_FOLDERS, HOME=home_path), executable=launcher, cwd="/")
                self.start_and_see_the_start_page(s, program)


if __name__ == "__main__":
    harness.main()
