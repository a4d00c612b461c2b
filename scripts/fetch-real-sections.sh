#!/usr/bin/env bash
# Unpacks a public world map for the real-data section test (tests/cli,
# RealSections): 220 countries as GeoJSON, 95 of them with holes for lakes
# and enclaves, MIT licence, from the npm registry. The map stays outside
# the project. Prints the variable that points the test at it:
#
#   eval "$(scripts/fetch-real-sections.sh)" && build/tests/cli/cli_tests --gtest_filter='RealSections*'
set -euo pipefail
folder="${1:-${TMPDIR:-/tmp}/plmimage-real-sections}"
package="@geo-maps/countries-land-10km@0.6.0"
mkdir -p "$folder"
cd "$folder"
if [ ! -f package/map.geo.json ]; then
  archive="$(npm pack --silent "$package")"
  tar xzf "$archive"
fi
echo "export PLM_REAL_SECTIONS=$folder/package/map.geo.json"
