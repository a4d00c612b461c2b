#!/usr/bin/env bash
# Runs the whole test suite under valgrind memcheck: every test program (and
# every program it starts, such as the plmimage command) must finish without
# an invalid read or write, a use of uninitialised memory, or a leak
# (definitely or indirectly lost). Any such report fails the test it came from.
#
# usage: scripts/valgrind.sh [BUILD_DIR] [ctest options...]
#   BUILD_DIR   default build-valgrind: an optimised build with debug
#               information (RelWithDebInfo), no sanitizers
#   e.g. scripts/valgrind.sh build-valgrind -R Hostile   (some tests only)
# environment: PLM_VALGRIND_JOBS  parallel builds and tests (default: cores)
#
# The build runs each test program through this script (its --exec mode) as
# CMake's test launcher, so ctest, test discovery and test names are as usual.
# Left out, as too slow under valgrind: tests whose names match
# PLM_VALGRIND_EXCLUDE (default: the test that converts all 2^24 RGB triples,
# and any test named Exhaustive) and tests labelled "exhaustive".
# Suppressions: tests/hardening/valgrind.supp (third-party noise only).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" = "--exec" ]; then
  shift
  exec valgrind --tool=memcheck --quiet --error-exitcode=99 --vgdb=no \
    --leak-check=full --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect \
    --trace-children=yes --child-silent-after-fork=yes \
    --suppressions="$root/tests/hardening/valgrind.supp" "$@"
fi

build=${1:-"$root/build-valgrind"}
shift || true
exclude=${PLM_VALGRIND_EXCLUDE:-'EveryByteTriple|[Ee]xhaustive'}

"$root/scripts/install-deps.sh" --test
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLM_SANITIZE= -DPLM_BUILD_FUZZ=OFF \
  -DPLM_BUILD_BENCH=OFF -DPLM_WARNINGS_AS_ERRORS=ON \
  "-DCMAKE_CROSSCOMPILING_EMULATOR=$root/scripts/valgrind.sh;--exec" >/dev/null
jobs=${PLM_VALGRIND_JOBS:-$(nproc)}
cmake --build "$build" -j"$jobs"
cd "$build"
# Valgrind runs one program about 20 to 50 times slower: generous timeouts.
ctest --output-on-failure -j"$jobs" --timeout 1800 -E "$exclude" -LE exhaustive "$@"
