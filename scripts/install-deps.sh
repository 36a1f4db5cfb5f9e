#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; does nothing when all are present.
set -euo pipefail
PKGS=(build-essential cmake ninja-build pkg-config clang
      zlib1g-dev libisal-dev libopenjp2-7-dev liblcms2-dev libpng-dev libtiff-dev libjpeg-dev nettle-dev
      qt6-base-dev qt6-base-dev-tools libgl-dev
      libgtest-dev libgmock-dev libbenchmark-dev
      poppler-utils mupdf-tools qpdf xvfb xauth libtiff-tools img2pdf netpbm)
# The window: a font with Chinese glyphs and a full-colour icon theme for a bare desktop.
PKGS+=(fonts-wqy-microhei adwaita-icon-theme)
# The package and its checks (tests/package): CPack's dependency scan, lintian, the desktop
# and AppStream validators, man for the man pages.
PKGS+=(dpkg-dev lintian desktop-file-utils appstream man-db)
# The peer comparison (bench/compare-peers.sh): GNU time and OpenJPEG's encoder.
PKGS+=(time libopenjp2-tools)
# The inflate and PNG benchmarks compare libdeflate and libspng too.
PKGS+=(libdeflate-dev libspng-dev)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
