"""Runs the program on a display without a screen, waits for its main window to show the start page,
saves a picture of that window and ends the program again."""

import subprocess
import sys
import time


def main():
    program, picture = sys.argv[1], sys.argv[2]
    process = subprocess.Popen([program])
    try:
        window = None
        deadline = time.monotonic() + 60
        while window is None and time.monotonic() < deadline:
            if process.poll() is not None:
                sys.exit(f"tenru-desktop ended early with status {process.returncode}")
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^텐루$"],
                                   capture_output=True, text=True)
            ids = found.stdout.split()
            window = ids[0] if ids else None
            time.sleep(0.25)
        if window is None:
            sys.exit("the main window did not appear")
        # Give the start page time to draw its first frame and fade in its message.
        time.sleep(4)
        subprocess.run(["import", "-window", window, picture], check=True)
        print(f"screenshot of the main window: {picture}")
    finally:
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()


if __name__ == "__main__":
    main()
