#!/usr/bin/env bash
# Builds the program and runs it. Without a display it runs under Xvfb and saves a screenshot of
# the main window to the file it names.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/tools/install-deps.sh"
build="$here/build"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTENRU_BUILD_TESTS=OFF -DTENRU_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target tenru-desktop -j"$(nproc)"
program="$build/tenru-desktop"
if [ -n "${DISPLAY:-}" ]; then
  exec "$program"
fi
shot="$build/main-window.png"
exec xvfb-run -a -s "-screen 0 1600x1000x24" /usr/bin/python3 "$here/tools/screenshot.py" "$program" "$shot"
