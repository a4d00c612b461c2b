#!/bin/sh
# usage: installed_command.sh PREFIX PHOTO
# The installed plmimage runs from PREFIX with no LD_LIBRARY_PATH and does
# real work: the main colours of PHOTO.
set -eu
prefix=$1 photo=$2
output=$(env -u LD_LIBRARY_PATH "$prefix/bin/plmimage" colours "$photo")
printf '%s\n' "$output"
printf '%s\n' "$output" | grep -q red
