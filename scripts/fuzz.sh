#!/usr/bin/env bash
# Builds the libFuzzer targets under fuzz/ with clang (their own build, build-fuzz/) and runs each
# on its seed corpus and then for FUZZ_SECONDS (20 by default), FUZZ_JOBS (4) at once. Each run
# starts from a random seed, printed first (FUZZ_SEED=<n> repeats it). Fails when a target crashes,
# leaks, hangs or breaks one of its properties, naming the seed and the input that did it; the input
# is kept in build-fuzz/artifacts/<target>/ and can be replayed with build-fuzz/<target> <file>.
#   scripts/fuzz.sh                                all targets
#   scripts/fuzz.sh log_sanitizer                  the targets whose names contain the word
#   FUZZ_SECONDS=0 scripts/fuzz.sh                 the seed corpora only
#   FUZZ_SECONDS=600 FUZZ_MERGE=1 scripts/fuzz.sh  a longer run whose new coverage is merged into
#                                                  fuzz/corpus/ (to commit)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-20}
jobs=${FUZZ_JOBS:-4}
build=build-fuzz
# libFuzzer takes a seed of 1 to 2^32-1; 0 would ask it for one it does not print up front.
seed=${FUZZ_SEED:-$(( $(od -An -N4 -tu4 /dev/urandom) % 4294967295 + 1 ))}
echo "fuzz: seed $seed (FUZZ_SEED=$seed repeats this run)"

launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "${launcher[@]}" >/dev/null
cmake --build "$build" -j "$jobs"

targets=()
for source in fuzz/*_fuzz.cpp; do
  name=$(basename "$source" .cpp)
  if [ $# -eq 0 ]; then targets+=("$name"); continue; fi
  for want in "$@"; do [[ "$name" == *"$want"* ]] && targets+=("$name"); done
done
[ ${#targets[@]} -gt 0 ] || { echo "fuzz: no target matches $*" >&2; exit 2; }

mkdir -p "$build/logs"
run() {
  local name=$1 work="$build/work/$name" artifacts="$build/artifacts/$name/"
  rm -rf "$work" "$artifacts"
  mkdir -p "$work" "$artifacts"
  local args=(-timeout=10 -rss_limit_mb=2048 -max_len=16384 -print_final_stats=1 -artifact_prefix="$artifacts")
  args+=(-seed="$seed")
  if [ "$seconds" -gt 0 ]; then args+=(-max_total_time="$seconds"); else args+=(-runs=0); fi
  # New inputs go to the scratch folder; the committed seeds are only read.
  if "$build/$name" "${args[@]}" "$work" "fuzz/corpus/$name" >"$build/logs/$name.log" 2>&1; then
    echo "fuzz: $name ok ($(grep -m1 -o 'stat::number_of_executed_units: [0-9]*' "$build/logs/$name.log" | cut -d' ' -f2) runs)"
    if [ "${FUZZ_MERGE:-0}" = 1 ] && [ "$seconds" -gt 0 ]; then
      # Only the inputs that add coverage to the committed seeds join them.
      "$build/$name" -merge=1 -max_len=16384 "fuzz/corpus/$name" "$work" >"$build/logs/$name.merge.log" 2>&1 ||
        echo "fuzz: $name: merging into fuzz/corpus/$name failed; log $build/logs/$name.merge.log" >&2
    fi
  else
    local inputs
    inputs=$(find "$artifacts" -type f | sort | paste -sd' ' -)
    echo "fuzz: $name FAILED with seed $seed; input ${inputs:-(none kept)}; log $build/logs/$name.log" >&2
    echo "fuzz: replay with $build/$name ${inputs%% *}; repeat the run with FUZZ_SEED=$seed scripts/fuzz.sh $name" >&2
    grep -E 'property violated|secret kept|in: |out: |ERROR|SUMMARY|#[0-9]+ 0x' "$build/logs/$name.log" | head -20 >&2
    return 1
  fi
}

failed=0
pids=()
names=()
for name in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run "$name" &
  pids+=($!)
  names+=("$name")
done
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || failed=1
done
if [ $failed -ne 0 ]; then
  echo "fuzz: failures above" >&2
  exit 1
fi
echo "fuzz: all ${#targets[@]} targets passed"
