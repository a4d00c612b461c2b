#!/bin/sh
# usage: dlopen_host.sh PREFIX SOURCE OUTPUT CC [EXTRA_FLAGS]
# Builds the host program SOURCE (no link to the library, no rpath) and has
# it load PREFIX's libplmimage by its path, with no LD_LIBRARY_PATH.
set -eu
prefix=$1 source=$2 output=$3 cc=$4 extra=${5:-}
library=$(ls "$prefix"/lib*/libplmimage.so.1 | head -n 1)
# shellcheck disable=SC2086
"$cc" $extra "$source" -o "$output" -ldl
env -u LD_LIBRARY_PATH "$output" "$library"
