#!/usr/bin/env bash
# screenshots.sh [OUT_DIR] [BUILD_DIR]: renders the window in each language under Xvfb and
# writes PNG files to OUT_DIR (default /tmp/extractimg-screenshots), outside the repository.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
out="${1:-/tmp/extractimg-screenshots}"
build="${2:-$root/build-gui}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DEXTRACTIMG_BENCH=OFF >/dev/null
fi
cmake --build "$build" --target window_screenshots
mkdir -p "$out"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" \
  "$build/tests/app/window_screenshots" "$out"
echo "screenshots in $out"
