#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine for the library and the command only (no
# test packages), builds them, and runs the main jobs on the bundled samples:
# the colours of the example photos, and the pictures of the example sections
# (written to out/sections/).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" "$root/build" -DPLM_BUILD_TESTS=OFF -DPLM_BUILD_BENCH=OFF -DPLM_WARNINGS_AS_ERRORS=OFF
cd "$root"
# The module is built only when pybind11 and the Python headers are there,
# which the quick start does not install.
if ! compgen -G "build/python/plmimage/_plmimage*.so" >/dev/null; then
  echo "quickstart: the Python module is left out: pybind11 and the Python headers are not installed" \
    "(scripts/install-deps.sh --python installs them; then run this again, or pip install ./python)"
fi

# Prints the command as it is written here, then runs it.
run() {
  echo
  echo "\$ $1"
  eval "$1"
}

run 'build/cli/plmimage colours examples/photos/*.png'
mkdir -p out/sections
run 'build/cli/plmimage section examples/sections/*.wkt examples/sections/*.geojson -o out/sections'
