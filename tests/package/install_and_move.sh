#!/bin/sh
# usage: install_and_move.sh CMAKE BUILD_DIR INSTALL_PREFIX MOVED_PREFIX
# Installs the build into INSTALL_PREFIX, then moves the tree to MOVED_PREFIX.
set -eu
cmake=$1 build=$2 installed=$3 moved=$4
rm -rf "$installed" "$moved"
"$cmake" --install "$build" --prefix "$installed"
mv "$installed" "$moved"
