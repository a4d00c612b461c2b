#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs each one for SECONDS, starting from a scratch copy of its committed
# seed corpus. Fails when any target finds a crash, a hang, a leak or a
# sanitizer report; the input that did it is kept in BUILD_DIR/artifacts/.
#
# usage: scripts/fuzz.sh [SECONDS] [TARGET...]
#   SECONDS   time per target (default 60); 0 builds the targets and stops
#   TARGET    run only these targets (default: every target, see fuzz/)
# environment:
#   PLM_FUZZ_BUILD_DIR  build folder (default build-fuzz)
#   PLM_FUZZ_JOBS       parallel compile jobs (default: number of cores)
#   PLM_FUZZ_PARALLEL   targets fuzzed at once (default: number of cores)
#
# Reproduce a finding with the printed command, or replay it in any build:
#   BUILD/fuzz/plm_fuzz_replay_TARGET FILE
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
build=${PLM_FUZZ_BUILD_DIR:-"$root/build-fuzz"}
jobs=${PLM_FUZZ_JOBS:-$(nproc)}

case "$seconds" in
  '' | *[!0-9]*) echo "fuzz.sh: SECONDS must be a whole number, got '$seconds'" >&2; exit 2 ;;
esac

"$root/scripts/install-deps.sh" --test

# Only the fuzz targets and what they link are built: no tests, benchmarks or command.
CC=clang CXX=clang++ cmake -S "$root" -B "$build" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPLM_BUILD_FUZZ=ON -DPLM_SANITIZE=address,undefined \
  -DPLM_BUILD_TESTS=OFF -DPLM_BUILD_BENCH=OFF -DPLM_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build "$build" --target plm_fuzz_all -j"$jobs"

if [ "$seconds" -eq 0 ]; then
  echo "fuzz.sh: targets built in $build/fuzz"
  exit 0
fi

if [ $# -gt 0 ]; then
  targets=("$@")
else
  mapfile -t targets < "$build/fuzz-targets.txt"
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:allocator_may_return_null=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/plm-fuzz-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# Runs one target; its exit status says whether it found anything.
fuzz_target() {
  local target=$1
  local program="$build/fuzz/plm_fuzz_$target"
  local seeds="$root/fuzz/corpus/$target"
  local corpus="$scratch/$target"
  local artifacts="$build/artifacts/$target"
  mkdir -p "$corpus" "$artifacts"
  cp "$seeds"/* "$corpus"/
  local options=(-max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -print_final_stats=1
                 -close_fd_mask=1 -artifact_prefix="$artifacts/")
  [ -f "$root/fuzz/dict/$target.dict" ] && options+=(-dict="$root/fuzz/dict/$target.dict")
  # A target's own options, one a line (a larger -max_len for inputs that
  # need room, such as deeply nested JSON).
  [ -f "$root/fuzz/options/$target.options" ] && mapfile -t -O "${#options[@]}" options < "$root/fuzz/options/$target.options"
  "$program" "${options[@]}" "$corpus" > "$scratch/$target.log" 2>&1
}

for target in "${targets[@]}"; do
  if [ ! -x "$build/fuzz/plm_fuzz_$target" ] || [ ! -d "$root/fuzz/corpus/$target" ]; then
    echo "fuzz.sh: unknown target '$target'" >&2
    exit 2
  fi
done

# Targets run side by side, one per core (a fuzzer uses one), in rounds.
parallel=${PLM_FUZZ_PARALLEL:-$(nproc)}
failed=()
for ((first = 0; first < ${#targets[@]}; first += parallel)); do
  round=("${targets[@]:first:parallel}")
  echo "::: fuzzing ${round[*]} for ${seconds}s"
  pids=()
  for target in "${round[@]}"; do
    fuzz_target "$target" &
    pids+=($!)
  done
  for i in "${!round[@]}"; do
    target=${round[$i]}
    if wait "${pids[$i]}"; then
      echo "$target: $(grep -E '^stat::number_of_executed_units' "$scratch/$target.log" | tr -s ' ' | cut -d' ' -f2) runs," \
        "$(grep -E '^stat::new_units_added' "$scratch/$target.log" | tr -s ' ' | cut -d' ' -f2) new inputs"
    else
      echo "fuzz.sh: $target FAILED; last lines of its log:" >&2
      tail -n 60 "$scratch/$target.log" >&2
      echo "fuzz.sh: reproducer(s) in $build/artifacts/$target/; replay: $build/fuzz/plm_fuzz_$target FILE" >&2
      failed+=("$target")
    fi
  done
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz.sh: failing targets: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz.sh: ${#targets[@]} targets ran ${seconds}s each without a finding"
