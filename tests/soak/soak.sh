#!/usr/bin/env bash
# tests/soak/soak.sh [RUNS]: the whole shared corpus through the sanitizer build of the
# command line RUNS times (default 10), two files at once and four decoding workers, each
# run into a fresh folder. Every run must write exactly the same files (SHA-256 of each)
# and no sanitizer may report anything. Not part of ./test.sh: it takes minutes.
# Needs ../shared/corpus; builds build-asan/ when it is missing.
set -euo pipefail
cd "$(dirname "$0")/../.."
runs=${1:-10}
corpus=${CORPUS:-../shared/corpus}
[ -d "$corpus/pdfs" ] || { echo "no corpus at $corpus" >&2; exit 2; }
scripts/install-deps.sh
scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DEXTRACTIMG_SANITIZE=ON -DEXTRACTIMG_BENCH=OFF \
  >/dev/null
cli=build-asan/cli/extractimg-cli
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# Files grouped by their first password (passwords.json), plain files with none.
python3 - "$corpus" >"$work/groups" <<'PY'
import json, os, sys
corpus = sys.argv[1]
passwords = json.load(open(os.path.join(corpus, "passwords.json")))
groups = {}
for name in sorted(os.listdir(os.path.join(corpus, "pdfs"))):
    if name.endswith(".pdf"):
        groups.setdefault(passwords.get(name, [""])[0], []).append(name)
for password, names in sorted(groups.items()):
    print(password + "\t" + " ".join(names))
PY

reports=0
first=""
for ((run = 1; run <= runs; run++)); do
  out="$work/run$run"
  mkdir -p "$out"
  while IFS=$'\t' read -r password names; do
    files=()
    for n in $names; do files+=("$corpus/pdfs/$n"); done
    EXTRACTIMG_PASSWORD="$password" "$cli" -j 2 --threads 4 -o "$out" "${files[@]}" \
      >>"$work/run$run.out" 2>>"$work/run$run.err" || true
  done <"$work/groups"
  if grep -qE "ERROR: (Address|Leak)Sanitizer|runtime error:" "$work/run$run.err"; then
    echo "run $run: sanitizer report:"
    grep -E -A12 "ERROR: (Address|Leak)Sanitizer|runtime error:" "$work/run$run.err" | head -40
    reports=$((reports + 1))
  fi
  (cd "$out" && find . -type f -print0 | sort -z | xargs -0 sha256sum) >"$work/run$run.sha"
  files=$(wc -l <"$work/run$run.sha")
  if [ -z "$first" ]; then
    first="$work/run$run.sha"
    echo "run $run: $files files written, $(grep -c ': Complete$' "$work/run$run.out") PDFs complete"
  elif cmp -s "$first" "$work/run$run.sha"; then
    echo "run $run: $files files, identical to run 1"
  else
    echo "run $run: differs from run 1:"
    diff "$first" "$work/run$run.sha" | head -20
    reports=$((reports + 1))
  fi
  rm -rf "$out"
done
[ $reports -eq 0 ] && echo "soak: $runs runs, identical output, no sanitizer report"
exit $((reports > 0))
