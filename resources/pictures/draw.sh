#!/usr/bin/env bash
# Redraws the window's own pictures (PNG, and the program icon also as SVG) into this
# folder: builds the drawing program in a scratch build folder and runs it on the offscreen
# platform.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$here/../.."
build="${1:-$root/build-pictures}"
cmake -S "$root" -B "$build" -G Ninja -DEXTRACTIMG_BENCH=OFF >/dev/null
cmake --build "$build" --target draw_pictures
QT_QPA_PLATFORM=offscreen "$build/app/draw_pictures" "$here"
