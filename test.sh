#!/usr/bin/env bash
# Builds and runs every test: the release build, then the AddressSanitizer +
# UndefinedBehaviorSanitizer build, then the fuzz smoke run when clang is present.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here"
scripts/install-deps.sh
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
(cd build && ctest --output-on-failure -j "$jobs")

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DEXTRACTIMG_SANITIZE=ON -DEXTRACTIMG_BENCH=OFF
(cd build-asan && ctest --output-on-failure -j "$jobs")

if command -v clang++ >/dev/null && [ -x fuzz/run-smoke.sh ]; then
  fuzz/run-smoke.sh
fi
