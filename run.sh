#!/usr/bin/env bash
# ./run.sh            starts the window (extractimg)
# ./run.sh ARGS...    runs the command line (extractimg-cli ARGS...)
# Only the program that starts is built (./test.sh builds everything).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/scripts/install-deps.sh"
build() {
  "$here/scripts/build.sh" "$here/build" --target "$1" -DCMAKE_BUILD_TYPE=RelWithDebInfo >&2
}
if [ $# -eq 0 ]; then
  build extractimg
  exec "$here/build/app/extractimg"
fi
build extractimg-cli
exec "$here/build/cli/extractimg-cli" "$@"
