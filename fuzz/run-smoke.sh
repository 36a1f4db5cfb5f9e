#!/usr/bin/env bash
# fuzz/run-smoke.sh [BUILD_DIR]: builds every libFuzzer target with clang into BUILD_DIR
# (default build-fuzz/), then runs each for FUZZ_SECONDS seconds (default 5) over its
# checked-in seeds fuzz/seeds/<target>/. Exits non-zero when a target fails to build, or
# when any input crashes, leaks, trips a sanitizer, runs out of memory or hangs.
# Crashing inputs are kept in BUILD_DIR/fuzz-artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-fuzz}
seconds=${FUZZ_SECONDS:-5}

if [ ! -f "$dir/CMakeCache.txt" ]; then
  gen=()
  command -v ninja >/dev/null && gen=(-G Ninja)
  CC=clang CXX=clang++ cmake -S . -B "$dir" "${gen[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DEXTRACTIMG_FUZZ=ON -DEXTRACTIMG_GUI=OFF -DEXTRACTIMG_BENCH=OFF >/dev/null
fi
# Only the fuzz targets and the libraries they link: no tests, no command line.
cmake --build "$dir" --target fuzzers -j "$(nproc)"

# The fuzz build leaves UB checks recoverable: make every report fatal here.
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export ASAN_OPTIONS=detect_leaks=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
artifacts="$dir/fuzz-artifacts"
mkdir -p "$artifacts"
failed=0
for src in fuzz/*_fuzzer.cpp; do
  name=$(basename "$src" .cpp)
  # New inputs go to a scratch corpus (the first directory); the seeds are only read.
  corpora=("$work/$name")
  mkdir "${corpora[0]}"
  [ -d "fuzz/seeds/$name" ] && corpora+=("fuzz/seeds/$name")
  log="$work/$name.log"
  if "$dir/fuzz/$name" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2560 \
       -artifact_prefix="$artifacts/$name-" "${corpora[@]}" >"$log" 2>&1; then
    echo "$name: ok, $(grep -o 'Done [0-9]* runs' "$log" | tail -1 || echo 'no summary')"
  else
    echo "$name: FAILED"
    tail -n 60 "$log"
    failed=1
  fi
done
[ "$failed" -eq 0 ] || { echo "fuzz smoke run failed; inputs in $artifacts/"; exit 1; }
echo "fuzz smoke run: every target ok"
