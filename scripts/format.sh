#!/usr/bin/env bash
# Lays out the C++ files git tracks (or the FILEs named) with clang-format and
# the .clang-format at the top of the tree.
# usage: scripts/format.sh [--check] [FILE...]
#   (no option)  rewrite the files in place
#   --check      rewrite nothing; print the files whose layout differs, and
#                exit 1 when there are any
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

check=false
files=()
for argument in "$@"; do
  case "$argument" in
    --check) check=true ;;
    -*) echo "format.sh: unknown option '$argument' (see the usage at the top of $0)" >&2; exit 2 ;;
    *) files+=("$argument") ;;
  esac
done

# The style file was measured with version 14; other versions lay some
# constructs out differently.
formatter=$(command -v clang-format-14 || command -v clang-format || true)
[ -n "$formatter" ] || { echo "format.sh: clang-format is not installed (scripts/install-deps.sh --test installs it)" >&2; exit 2; }

if [ ${#files[@]} -eq 0 ]; then
  cd "$root"
  mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.hpp' '*.cc' '*.c')
fi

if ! $check; then
  "$formatter" -i --style="file:$root/.clang-format" "${files[@]}"
  exit 0
fi

differing=0
for file in "${files[@]}"; do
  if ! "$formatter" --style="file:$root/.clang-format" "$file" | cmp -s - "$file"; then
    echo "$file"
    differing=1
  fi
done
exit "$differing"
