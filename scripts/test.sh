#!/usr/bin/env bash
# Sets up everything the tests need on a fresh Debian 12 machine, builds, and
# runs the whole test suite. CI adds -DPLM_WARNINGS_AS_ERRORS=ON.
# usage: scripts/test.sh [BUILD_DIR] [extra cmake options...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
shift || true
"$root/scripts/install-deps.sh" --test
"$root/scripts/build.sh" "$build" -DPLM_BUILD_TESTS=ON -DPLM_BUILD_BENCH=ON "$@"
cd "$build"
ctest --output-on-failure -j"$(nproc)"
# Why each skipped test skipped, which ctest shows only with -V: the real-data
# tests skip without ../shared beside the checkout, a few others as root.
awk '/: Skipped$/ { getline reason; pending = 1; next }
     pending && /^\[  SKIPPED \] .* \(/ { print "skipped: " $4 ": " reason; pending = 0 }' \
  Testing/Temporary/LastTest.log
