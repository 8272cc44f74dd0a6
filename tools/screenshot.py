"""Runs the program on a display without a screen, waits for its main window to show the start page
with its message, saves a picture of that window and ends the program again."""

import subprocess
import sys
import time

# The start page draws its link and its message in this grey on a dark background.
TEXT_COLOUR = (0x9A, 0x9B, 0x9E)
TOLERANCE = 6
# The link is underlined by a run of the text colour at least this long.
UNDERLINE_RUN = 20
WAIT = 60


def grab(window):
    """(width, height, samples) of the window's picture as 8-bit RGB, or None when it cannot be read."""
    done = subprocess.run(["import", "-window", window, "-depth", "8", "ppm:-"], capture_output=True, timeout=30)
    data = done.stdout
    if done.returncode != 0 or not data.startswith(b"P6"):
        return None
    # A binary PPM: "P6", width, height, maximum, each followed by white space, then the samples.
    fields, position = [], 0
    while len(fields) < 4 and position < len(data):
        while data[position:position + 1].isspace():
            position += 1
        start = position
        while position < len(data) and not data[position:position + 1].isspace():
            position += 1
        fields.append(data[start:position])
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[position + 1:]


def is_text(samples, offset):
    return all(abs(samples[offset + i] - TEXT_COLOUR[i]) <= TOLERANCE for i in range(3))


def shows_start_page(picture):
    """Whether the start page has drawn its link and, above it, its message at full strength.

    The message fades in; its letters reach the text colour only once the fade has ended, so text
    pixels well above the link's underline say the page is drawn as a person sees it."""
    width, height, samples = picture
    underline = None
    for y in range(height - 1, -1, -1):
        run = 0
        for x in range(width):
            run = run + 1 if is_text(samples, (y * width + x) * 3) else 0
            if run >= UNDERLINE_RUN:
                underline = y
                break
        if underline is not None:
            break
    if underline is None:
        return False
    # The link's own letters sit just above its underline; the message is further up.
    for y in range(max(0, underline - 400), max(0, underline - 30)):
        for x in range(width):
            if is_text(samples, (y * width + x) * 3):
                return True
    return False


def main():
    program, picture = sys.argv[1], sys.argv[2]
    process = subprocess.Popen([program])
    try:
        deadline = time.monotonic() + WAIT
        window = None
        while window is None and time.monotonic() < deadline:
            if process.poll() is not None:
                sys.exit(f"tenru-desktop ended early with status {process.returncode}")
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^텐루$"],
                                   capture_output=True, text=True)
            ids = found.stdout.split()
            window = ids[0] if ids else None
            time.sleep(0.25)
        if window is None:
            sys.exit("the main window did not appear within a minute")
        while True:
            if process.poll() is not None:
                sys.exit(f"tenru-desktop ended early with status {process.returncode}")
            shown = grab(window)
            if shown and shows_start_page(shown):
                break
            if time.monotonic() >= deadline:
                sys.exit("the start page did not draw its message within a minute; no picture was saved")
            time.sleep(0.5)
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
