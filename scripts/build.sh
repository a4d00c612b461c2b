#!/usr/bin/env bash
# Installs the packages the build needs, then configures and builds into a
# folder (default build/). The compiler's output goes to BUILD_DIR/build.log
# and is shown only when the build fails.
# usage: scripts/build.sh [BUILD_DIR] [extra cmake options...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
shift || true
"$root/scripts/install-deps.sh"
mkdir -p "$build"
log="$build/build.log"
if ! { cmake -S "$root" -B "$build" "$@" && cmake --build "$build" -j"$(nproc)"; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "build.sh: the build failed; its output is above and in $log" >&2
  exit 1
fi
echo "build.sh: built in $build (output in $log)"
