#!/usr/bin/env bash
# Sets up everything on a fresh Debian 12 machine, builds, and runs the main
# jobs on the bundled samples: the colours of the example photos, and the
# pictures of the example sections (written to out/sections/).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" "$root/build"
cd "$root"
plmimage=build/cli/plmimage

echo "== plmimage colours examples/photos/*.png"
"$plmimage" colours examples/photos/*.png

mkdir -p out/sections
echo
echo "== plmimage section examples/sections/* -o out/sections"
"$plmimage" section examples/sections/*.wkt examples/sections/*.geojson -o out/sections
