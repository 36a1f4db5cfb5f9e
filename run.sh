#!/usr/bin/env bash
# ./run.sh            starts the window (extractimg)
# ./run.sh ARGS...    runs the command line (extractimg-cli ARGS...)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh" "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >&2
if [ $# -eq 0 ]; then
  exec "$here/build/app/extractimg"
fi
exec "$here/build/cli/extractimg-cli" "$@"
