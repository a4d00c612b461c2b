#!/usr/bin/env bash
# Unpacks public pictures for the real-data photo test (tests/catalogue,
# RealPhotos), from Debian's archive, without installing anything: the
# sample images of python3-skimage (photographs, cut-outs on transparent
# grounds, 16-bit, palette and grey PNGs, a truncated JPEG) and the
# wallpapers of ukui-wallpapers (twelve photographs and renderings of 8 to
# 10 MP, PNG with alpha and JPEG, some with EXIF). The pictures stay outside the project. Prints the variable
# that points the test at them (folders separated by ':'):
#
#   eval "$(scripts/fetch-real-photos.sh)" && build/tests/catalogue/catalogue_command_tests --gtest_filter='RealPhotos*'
#
# apt-get download needs the package lists: run apt-get update first on a
# fresh machine.
set -euo pipefail
folder="${1:-${TMPDIR:-/tmp}/plmimage-real-photos}"
mkdir -p "$folder"
cd "$folder"
folders=()
unpack() {  # package, folder of its pictures inside the package
  if [ ! -d "$1$2" ]; then
    rm -f "$1"_*.deb
    apt-get download -q "$1" >&2
    mkdir -p "$1"
    dpkg-deb -x "$1"_*.deb "$1"
  fi
  folders+=("$folder/$1$2")
}
unpack python3-skimage /usr/lib/python3/dist-packages/skimage/data
unpack ukui-wallpapers /usr/share/backgrounds
(IFS=:; echo "export PLM_REAL_PHOTOS=${folders[*]}")
