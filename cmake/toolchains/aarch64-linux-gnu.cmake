# Cross-building for arm64 on a Debian x86-64 machine with
# crossbuild-essential-arm64 and the arm64 libraries installed beside the
# native ones (multiarch: scripts/install-deps.sh --arm64). The tests run
# under qemu-user with the arm64 runtime of the multiarch packages (libc6,
# libstdc++6): mixing in the cross toolchain's own libc copy, whose build
# differs, hangs threaded programs.
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# Libraries and packages come from the arm64 multiarch folders only.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
