#!/usr/bin/env bash
# bench/compare-peers.sh [--generate] [WORKLOAD...]: times extractimg-cli against poppler's `pdfimages -j`
# and mupdf's `mutool extract` on generated workloads; prints per workload and tool the
# median wall time and the median peak resident memory over RUNS runs, and ours / pdfimages.
# See bench/README.md. Workloads: ccitt dct flate jpx jbig2 big batch (default: all).
# --generate only makes the workload PDFs.
set -euo pipefail
generate_only=0
[ "${1:-}" = --generate ] && { generate_only=1; shift; }
repo=$(cd "$(dirname "$0")/.." && pwd)
root=${BENCH_DIR:-${TMPDIR:-/tmp}/extractimg-bench}
runs=${RUNS:-3}
cli=${EXTRACTIMG_CLI:-$repo/build/cli/extractimg-cli}
corpus=${CORPUS:-$repo/../shared/corpus/pdfs}
tools=(${TOOLS:-ours pdfimages mutool})
pdfs=$root/pdfs src=$root/src out=$root/out
mkdir -p "$pdfs" "$src"
[ -x "$cli" ] || [ $generate_only = 1 ] || { echo "no $cli: build it first (scripts/build.sh build)" >&2; exit 2; }
for t in /usr/bin/time pdfimages mutool pdftoppm ppmforge pnmtojpeg pnmtopng pnmtotiff tiffcp \
         tiff2pdf img2pdf opj_compress qpdf; do
  command -v "$t" >/dev/null || { echo "missing $t: run scripts/install-deps.sh" >&2; exit 2; }
done

# --- workload generation: deterministic, each PDF made once and kept in $pdfs ---------------

# photo N W H: a fractal landscape or cloud picture (ppmforge, seeded) as PPM on stdout.
photo() {
  local kind=(-clouds "") dims=(2.2 2.4 2.6 2.8)
  ppmforge ${kind[$(($1 % 2))]} -seed "$1" -dimension "${dims[$(($1 % 4))]}" \
    -width "$2" -height "$3" 2>/dev/null
}
# pages PDF DPI PREFIX [pdftoppm options]: renders every page of a corpus PDF.
pages() { local f=$1 r=$2 p=$3; shift 3; pdftoppm -r "$r" "$@" "$corpus/$f" "$p"; }
need_corpus() {
  [ -f "$corpus/tracemonkey.pdf" ] || { echo "skip $1: no corpus at $corpus" >&2; return 1; }
}

# 200 A4 pages scanned at 300 dpi, CCITT G4 (tiffcp -c g4, tiff2pdf), 14 text pages cycled.
make_ccitt() {
  need_corpus ccitt || return 1
  local d=$src/ccitt list=() i f
  mkdir -p "$d"
  pages tracemonkey.pdf 300 "$d/p" -mono -scale-to-x 2480 -scale-to-y 3508
  for f in "$d"/p-*.pbm; do pnmtotiff -xresolution 300 -yresolution 300 "$f" >"${f%.pbm}.tif" 2>/dev/null; done
  local tifs=("$d"/p-*.tif)
  for ((i = 0; i < 200; i++)); do list+=("${tifs[$((i % ${#tifs[@]}))]}"); done
  tiffcp -c g4 "${list[@]}" "$d/scan.tif"
  tiff2pdf -o "$1" "$d/scan.tif"
}
# 200 pages of 2048 x 1536 JPEG photos (quality 85), 20 pictures cycled.
make_dct() {
  local d=$src/dct list=() i
  mkdir -p "$d"
  for ((i = 0; i < 20; i++)); do photo "$i" 2048 1536 | pnmtojpeg --quality=85 >"$d/$i.jpg"; done
  for ((i = 0; i < 200; i++)); do list+=("$d/$((i % 20)).jpg"); done
  img2pdf -o "$1" "${list[@]}"
}
# 50 pages of large Flate RGB images with PNG predictors (img2pdf keeps the PNG data): 40
# colour page renderings at 300 dpi and 10 photos of 3000 x 2000.
make_flate() {
  need_corpus flate || return 1
  local d=$src/flate list=() i
  mkdir -p "$d"
  pages tracemonkey.pdf 300 "$d/a" -png
  pages comments.pdf 300 "$d/b" -png
  pages highlights.pdf 300 "$d/c" -png
  for ((i = 0; i < 10; i++)); do photo "$((i + 40))" 3000 2000 | pnmtopng >"$d/photo$i.png" 2>/dev/null; done
  local png=("$d"/[abc]-*.png)
  for ((i = 0; i < 40; i++)); do list+=("${png[$((i % ${#png[@]}))]}"); done
  img2pdf -o "$1" "${list[@]}" "$d"/photo*.png
}
# 20 photos of 4000 x 3000 as JPEG 2000 (opj_compress, rate 20, JP2 files).
make_jpx() {
  local d=$src/jpx i
  mkdir -p "$d"
  for ((i = 0; i < 20; i++)); do
    photo "$((i + 60))" 4000 3000 >"$d/$i.ppm"
    opj_compress -i "$d/$i.ppm" -o "$d/$i.jp2" -r 20 -threads 2 >/dev/null
    rm "$d/$i.ppm"
  done
  img2pdf -o "$1" $(for ((i = 0; i < 20; i++)); do echo "$d/$i.jp2"; done)
}
# The corpus's JBIG2 conformance pages (generic, refinement, text, halftone regions), each
# copied 4 times under its own name so that qpdf keeps every image apart.
make_jbig2() {
  need_corpus jbig2 || return 1
  local d=$src/jbig2 list=() f k
  mkdir -p "$d"
  for k in 1 2 3 4; do
    for f in "$corpus"/bitmap-*.pdf; do
      cat "$f" >"$d/$k-$(basename "$f")"
      list+=("$d/$k-$(basename "$f")")
    done
  done
  qpdf --empty --pages "${list[@]}" -- "$1"
}
# One PDF of 500 RGB images of 2000 x 2000 (colour page renderings, 25 cycled): our
# discovery keeps every decoded file in memory before the first is written.
make_big() {
  need_corpus big || return 1
  local d=$src/big list=() i
  mkdir -p "$d"
  pages tracemonkey.pdf 150 "$d/a" -png -scale-to-x 2000 -scale-to-y 2000
  pages comments.pdf 150 "$d/b" -png -scale-to-x 2000 -scale-to-y 2000 -l 11
  local png=("$d"/[ab]-*.png)
  for ((i = 0; i < 500; i++)); do list+=("${png[$((i % ${#png[@]}))]}"); done
  img2pdf -o "$1" "${list[@]}"
}

generate() {  # generate NAME: prints the PDF's path, or nothing when it cannot be made
  local pdf=$pdfs/$1.pdf
  if [ ! -s "$pdf" ]; then
    echo "generating $1 ..." >&2
    "make_$1" "$pdf.part" >&2 && mv "$pdf.part" "$pdf" || { rm -f "$pdf.part"; return 0; }
  fi
  echo "$pdf"
}

# --- measurement -------------------------------------------------------------------------

# run_tool TOOL OUTDIR PDF...: one extraction of every PDF, as the tool is used for a batch.
run_tool() {
  local tool=$1 o=$2; shift 2
  case $tool in
    ours) "$cli" -o "$o" "$@" ;;
    ours-j2) "$cli" -j 2 -o "$o" "$@" ;;
    ours-1core) taskset -c 0 "$cli" -o "$o" "$@" ;;  # what the second core brings
    ours-1w) "$cli" --threads 1 -o "$o" "$@" ;;  # one decoding worker: what the pool brings
    ours-native) "$cli" --format native -o "$o" "$@" ;;  # the images' own data, not decoded
    pdfimages) for f; do mkdir -p "$o/$(basename "$f" .pdf)"; pdfimages -j "$f" "$o/$(basename "$f" .pdf)/img"; done ;;
    pdfimages-P2) printf '%s\n' "$@" | xargs -P 2 -I{} sh -c \
        'd="$1/$(basename "$2" .pdf)"; mkdir -p "$d" && exec pdfimages -j "$2" "$d/img"' _ "$o" {} ;;
    mutool) for f; do mkdir -p "$o/$(basename "$f" .pdf)"; (cd "$o/$(basename "$f" .pdf)" && mutool extract "$f" >/dev/null); done ;;
    mutool-P2) printf '%s\n' "$@" | xargs -P 2 -I{} sh -c \
        'd="$1/$(basename "$2" .pdf)"; mkdir -p "$d" && cd "$d" && exec mutool extract "$2" >/dev/null' _ "$o" {} ;;
  esac
}
export -f run_tool
export cli

median() { sort -g | awk '{v[NR] = $1} END {print NR ? v[int((NR + 1) / 2)] : "nan"}'; }

# measure WORKLOAD TOOL PDF...: RUNS timed runs; sets REPLY to "seconds peak_MB files status".
measure() {
  local w=$1 tool=$2 i times=() mems=() files=0 status=ok
  shift 2
  cat "$@" >/dev/null  # the input in the page cache, as for every run
  for ((i = 0; i < runs; i++)); do
    rm -rf "$out"; mkdir -p "$out"
    /usr/bin/time -f '%e %M' -o "$root/time" bash -c 'run_tool "$@"' _ "$tool" "$out" "$@" \
      >/dev/null 2>"$root/stderr" || status=failed
    read -r t m < <(tail -n 1 "$root/time") || true  # after "Command exited with ..."
    [[ $t =~ ^[0-9.]+$ ]] || { t=nan; m=0; status=failed; tail -3 "$root/stderr" >&2; }
    times+=("$t"); mems+=("$m")
    files=$(find "$out" -type f | wc -l)
  done
  rm -rf "$out"
  REPLY="$(printf '%s\n' "${times[@]}" | median) $(( $(printf '%s\n' "${mems[@]}" | median) / 1024 )) $files $status"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b > 0 && a == a + 0) printf "%.2f", a / b; else print "-"}'; }

row() {  # row WORKLOAD TOOL SECONDS MB FILES STATUS REF_SECONDS REF_MB
  printf '%-8s %-13s %9s %9s %7s %-7s %8s %8s\n' "$1" "$2" "$3" "$4" "$5" "$6" \
    "$(ratio "$3" "$7")" "$(ratio "$4" "$8")"
}

workloads=("$@")
[ ${#workloads[@]} -gt 0 ] || workloads=(ccitt dct flate jpx jbig2 big batch)
if [ $generate_only = 1 ]; then
  for w in "${workloads[@]}"; do [ "$w" = batch ] || generate "$w"; done
  exit 0
fi
echo "# $(date -u +%FT%TZ)  runs=$runs  cores=$(nproc)  ours: $(nproc) decoding workers" \
  "(ours-1w: 1)  load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "# ratios: this tool / pdfimages (time, peak memory); batch: / pdfimages run one file after another"
printf '%-8s %-13s %9s %9s %7s %-7s %8s %8s\n' workload tool median_s peak_MB files status t_ratio m_ratio
for w in "${workloads[@]}"; do
  if [ "$w" = batch ]; then
    # Several files at once: ours -j 1 and -j 2 against the peers one after another and two at a time.
    files=()
    for n in ccitt dct flate jpx jbig2; do f=$(generate "$n"); [ -n "$f" ] && files+=("$f"); done
    [ ${#files[@]} -gt 1 ] || continue
    set -- pdfimages pdfimages-P2 ours ours-j2
    [ "${BATCH_MUTOOL:-0}" = 1 ] && set -- "$@" mutool mutool-P2  # some minutes per run
  else
    f=$(generate "$w")
    [ -n "$f" ] || continue
    files=("$f")
    set -- pdfimages  # first: the reference for the ratios
    for t in "${tools[@]}"; do [ "$t" = pdfimages ] || set -- "$@" "$t"; done
    # One large JPEG 2000 image is decoded on both cores: the same run held to one core.
    [ "$w" = jpx ] && [[ " ${tools[*]} " == *" ours "* ]] && set -- "$@" ours-1core
    # Fax and JPEG 2000 data kept as they are (.tif, .jp2): close to copying them.
    [ "$w" = ccitt ] || [ "$w" = jpx ] && [[ " ${tools[*]} " == *" ours "* ]] && set -- "$@" ours-native
    # The images of one file are decoded by a pool of workers: the same run with one.
    [ "$w" = big ] && [[ " ${tools[*]} " == *" ours "* ]] && set -- "$@" ours-1w
  fi
  ref_t=0 ref_m=0
  for tool; do
    measure "$w" "$tool" "${files[@]}"
    read -r t m n s <<<"$REPLY"
    [ "$tool" = pdfimages ] && ref_t=$t ref_m=$m
    row "$w" "$tool" "$t" "$m" "$n" "$s" "$ref_t" "$ref_m"
  done
done
