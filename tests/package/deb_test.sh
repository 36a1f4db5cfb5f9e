#!/usr/bin/env bash
# deb_test.sh BUILD_DIR VERSION APPSTREAM_ID SHARED_DIR: builds the .deb from the build
# folder with CPack, checks it with lintian (errors fail), desktop-file-validate and
# appstreamcli, unpacks it with dpkg-deb -x and runs the unpacked programs: the command
# line must extract what the build tree's one does, from the corpus when SHARED_DIR has one.
set -euo pipefail
build=$1 version=$2 appstream_id=$3 shared=$4
failed=0
fail() { echo "FAIL: $*"; failed=1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; exit 1; }
deb="$work/out/extractimg_${version}_amd64.deb"
[ -f "$deb" ] || { ls "$work/out"; echo "FAIL: no $(basename "$deb")"; exit 1; }

# Dependencies computed from the shared libraries, not written by hand.
depends=$(dpkg-deb -f "$deb" Depends)
for library in libqt6widgets6 libqt6dbus6 libopenjp2-7 liblcms2-2 libnettle8 libpng16-16 zlib1g; do
  grep -q "$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version is not $version"

# Warnings and notes are shown; errors fail.
lintian --fail-on error "$deb" >"$work/lintian.txt" 2>&1 || fail "lintian"
grep -v '^running with root privileges' "$work/lintian.txt" || true

root="$work/root"
dpkg-deb -x "$deb" "$root"
for file in usr/bin/extractimg usr/bin/extractimg-cli \
    usr/share/applications/extractimg.desktop \
    usr/share/icons/hicolor/{16x16,32x32,48x48,64x64,128x128,256x256}/apps/extractimg.png \
    usr/share/icons/hicolor/scalable/apps/extractimg.svg \
    usr/share/metainfo/"$appstream_id".metainfo.xml \
    usr/share/man/man1/extractimg.1.gz usr/share/man/man1/extractimg-cli.1.gz \
    usr/share/bash-completion/completions/extractimg-cli \
    usr/share/doc/extractimg/copyright usr/share/doc/extractimg/changelog.gz \
    usr/share/extractimg/guide/{en,de,es,fr,it,zh_CN}.html usr/share/extractimg/guide/window.png; do
  [ -e "$root/$file" ] || fail "the package lacks /$file"
done
# The window looks for its guide in share/extractimg/guide beside its bin folder.
[ -f "$root/usr/bin/../share/extractimg/guide/en.html" ] || fail "guide not beside usr/bin"
[ -f "$build/app/../share/extractimg/guide/en.html" ] || fail "guide not beside the build tree's app/"

desktop=$(desktop-file-validate "$root/usr/share/applications/extractimg.desktop" 2>&1) &&
  [ -z "$desktop" ] || fail "desktop-file-validate: $desktop"
grep -q '^MimeType=application/pdf;' "$root/usr/share/applications/extractimg.desktop" ||
  fail "the desktop file does not open PDFs"
appstreamcli validate --no-net "$root/usr/share/metainfo/$appstream_id.metainfo.xml" ||
  fail "appstreamcli validate"

[ "$("$root/usr/bin/extractimg-cli" --version)" = "extractimg-cli $version" ] || fail "extractimg-cli --version"
[ "$("$root/usr/bin/extractimg" --version)" = "extractimg $version" ] || fail "extractimg --version"

# JPEG, JPEG 2000 and Flate images through the unpacked and the built command line: a PDF
# of the repository, and corpus files when the corpus is there.
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
samples=("$source_dir/fuzz/seeds/load_document_fuzzer/corpus-im_jpeg_gray")
for name in i2p_jpeg_multi.pdf i2p_jpx_rgb.pdf i2p_png_rgb.pdf; do
  if [ -f "$shared/corpus/pdfs/$name" ]; then samples+=("$shared/corpus/pdfs/$name"); fi
done
"$root/usr/bin/extractimg-cli" -o "$work/unpacked" "${samples[@]}" >"$work/unpacked.txt" ||
  fail "the unpacked command line: $(cat "$work/unpacked.txt")"
"$build/cli/extractimg-cli" -o "$work/built" "${samples[@]}" >/dev/null || true
[ "$(find "$work/unpacked" -type f | wc -l)" -gt 0 ] || fail "the unpacked command line wrote nothing"
diff -r "$work/built" "$work/unpacked" || fail "the unpacked command line wrote other images"
echo "checked $(basename "$deb") on ${#samples[@]} files"
exit $failed
