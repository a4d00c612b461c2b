#!/bin/sh
# usage: pkgconfig_consumer.sh PREFIX SOURCE OUTPUT CXX [EXTRA_FLAGS]
set -eu
prefix=$1 source=$2 output=$3 cxx=$4 extra=${5:-}
libdir=$(ls -d "$prefix"/lib*/pkgconfig | head -n 1)
flags=$(PKG_CONFIG_PATH="$libdir" pkg-config --define-variable=prefix="$prefix" --cflags --libs plmimage)
# shellcheck disable=SC2086
"$cxx" -std=c++17 $extra "$source" -o "$output" $flags -Wl,-rpath,"$(dirname "$libdir")"
"$output"
