#!/usr/bin/env bash
# Cross-builds the library, the command and the tests for arm64 and runs the
# test suite under qemu-user (see cmake/toolchains/aarch64-linux-gnu.cmake).
# usage: scripts/test-arm64.sh [BUILD_DIR] [extra cmake options...]
#
# Left out under emulation:
# - the tests that start the test program anew to get a fresh process
#   (SignatureEnvironment.*): qemu-user cannot run an arm64 program that an
#   emulated one starts, unless the machine registers it with binfmt_misc;
# - FastCountingImages.SharedPhotographs, the fast counting against the
#   reference loop on the real photographs: over three minutes emulated, while
#   the 2^24-colour and random-image tests beside it cover the same loops;
# - the tests that run the command under an address-space cap (ulimit -v) to
#   make it run out of memory: qemu-user's own translation buffers need more
#   than the cap, so the emulator dies before the command starts;
# - the package tests (built and run on the build machine; tests/CMakeLists.txt);
# - the Python module (it would need an arm64 interpreter) and the benchmarks.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build-arm64"}
shift || true
"$root/scripts/install-deps.sh" --test --arm64
"$root/scripts/build.sh" "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/aarch64-linux-gnu.cmake" \
  -DPLM_BUILD_TESTS=ON -DPLM_BUILD_BENCH=OFF -DPLM_BUILD_PYTHON=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON -DCMAKE_DISABLE_FIND_PACKAGE_pybind11=ON "$@"
cd "$build"
ctest --output-on-failure -j"$(nproc)" --timeout 1200 \
  -E '^SignatureEnvironment\.|^FastCountingImages\.SharedPhotographs$|OutOfMemory|WaitForMemory'
