#!/bin/sh
# usage: pkgconfig_consumer.sh PREFIX SOURCE OUTPUT CXX [EXTRA_FLAGS]
# Builds SOURCE with the flags pkg-config gives for the tree at PREFIX (found
# through PKG_CONFIG_PATH alone), and runs it with no LD_LIBRARY_PATH.
set -eu
prefix=$1 source=$2 output=$3 cxx=$4 extra=${5:-}
pcdir=$(ls -d "$prefix"/lib*/pkgconfig | head -n 1)
flags=$(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs plmimage)
# shellcheck disable=SC2086
"$cxx" -std=c++17 $extra "$source" -o "$output" $flags -Wl,-rpath,"$(dirname "$pcdir")"
env -u LD_LIBRARY_PATH "$output"
