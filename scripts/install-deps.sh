#!/usr/bin/env bash
# Installs the Debian packages a task needs; safe to run again, and does
# nothing when all are present.
#
# usage: scripts/install-deps.sh [--python] [--test] [--arm64] [--list]
#   (no option)  building the library and the command (the quick start)
#   --python     also the Python module: its build (with CMake or with
#                `pip install --no-build-isolation ./python`) and numpy
#   --test       also the tests, the benchmarks and the fuzzers (scripts/test.sh, CI)
#   --arm64      also the arm64 cross toolchain, the arm64 libraries and
#                qemu-user, to build and run the tests for arm64 (CI)
#   --list       print the packages of the chosen sets instead of installing
set -euo pipefail

# Building the library and the command.
build_packages=(
  build-essential cmake pkg-config
  libpng-dev libjpeg62-turbo-dev zlib1g-dev
  libcli11-dev nlohmann-json3-dev
  # the catalogue: its SQLite file and the content hash of indexed files
  libsqlite3-dev libxxhash-dev
  # plmimage serve: its HTTP server
  libcpp-httplib-dev
)

# The Python module: pybind11 and the headers to build it, numpy to run it,
# PIL for the README's PIL lines, and pip, setuptools, wheel and venv for
# `pip install ./python` offline.
python_packages=(
  pybind11-dev python3-dev python3-numpy python3-pil
  python3-pip python3-setuptools python3-wheel python3-venv
)

# What the tests, the benchmarks and the fuzzers add (and the Python module's).
test_packages=(
  libgtest-dev libgmock-dev
  libbenchmark-dev libopencv-dev
  libdeflate-dev  # benchmarks only: inflate compared with zlib's
  # scripts/font-shapes.py: a second shape set for the retrieval figures, glyphs of Debian's fonts
  # (and scripts/many-sections.py: a million of them for the figures at scale)
  python3-pil fonts-dejavu-core fonts-dejavu-extra fonts-liberation
  clang libclang-rt-14-dev
  clang-format-14  # scripts/format.sh: the version .clang-format was measured with
  valgrind
  zsh  # the zsh completion is loaded by a test
  # the Python module's tests: its tables (pandas), progress bars (tqdm)
  # and the Dask cluster
  python3-pytest python3-dask python3-distributed python3-pandas python3-tqdm
  # plmimage serve's page in a real browser (tests/browser): headless chromium
  chromium
)
# ... driven from Node.js: Debian's, where the machine has none of its own
command -v node >/dev/null || test_packages+=(nodejs)
command -v npm >/dev/null || test_packages+=(npm)

# The arm64 build and its test run under emulation (Debian multiarch).
arm64_packages=(
  crossbuild-essential-arm64 qemu-user
  libpng-dev:arm64 libjpeg62-turbo-dev:arm64 zlib1g-dev:arm64
  libstdc++6:arm64 libgtest-dev:arm64 libgmock-dev:arm64
  libsqlite3-dev:arm64
)

packages=("${build_packages[@]}")
list=false
arm64=false
for option in "$@"; do
  case "$option" in
    --python) packages+=("${python_packages[@]}") ;;
    --test) packages+=("${python_packages[@]}" "${test_packages[@]}") ;;
    --arm64) packages+=("${arm64_packages[@]}"); arm64=true ;;
    --list) list=true ;;
    *) echo "install-deps: unknown option '$option' (see the usage at the top of $0)" >&2; exit 2 ;;
  esac
done

if $list; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "install-deps: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo=sudo
fi
if $arm64 && ! dpkg --print-foreign-architectures | grep -qx arm64; then
  $sudo dpkg --add-architecture arm64
fi
echo "install-deps: installing ${missing[*]}" >&2
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
