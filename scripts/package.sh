#!/usr/bin/env bash
# scripts/package.sh: builds the two programs and their files (not the tests) into build/
# and makes build/package/extractimg_<version>_amd64.deb from them. Install it with
#   sudo apt install ./build/package/extractimg_*_amd64.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build --target extractimg --target extractimg-cli --target package_files \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
(cd build && cpack -G DEB >/dev/null)
ls "$PWD"/build/package/extractimg_*_amd64.deb
