#!/usr/bin/env bash
# The product's journey, run by hand as root after a build: started and idle for SECONDS at the
# sign-in page, signed in, each side panel opened, connected through the panel to the demo peer
# (press to connected display), idle for SECONDS with its window shown and SECONDS hidden, then
# disconnected; a bare Qt window runs over the same time. Prints the medians of RUNS runs: the
# connect time, CPU as a share of one core (goal 0.2 %), resident memory as a ratio to the bare
# window (goal under 2.5x), and the longest UI-thread block of each step (goal 16 ms; a longer one
# fails the run). The split of the connect time is printed by bench/connect.
#   bench/journey/run.sh [seconds=60] [runs=3]
# DORO_BENCH_BUILD names another build tree (default build/), such as a Release one.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
runs=${2:-3}
if [ "$(id -u)" -ne 0 ]; then
  echo "bench/journey/run.sh needs root (a network namespace with the demo peer)" >&2
  exit 1
fi
build=$(realpath "${DORO_BENCH_BUILD:-build}")
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export DORO_OUT_DIR=$build/out DORO_FAKE_MANAGER=$build/out/fake_manager
export DORO_TEST_OUTPUT_DIR=$build/test-output/bench DORO_BENCH_IDLE_SECONDS=$seconds
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for ((i = 0; i < runs; i++)); do
  sh tests/e2e/product/in_demo_rig.sh "$PWD" "$build/bench/journey/journey_bench" \
    --gtest_filter=JourneyBench.* </dev/null | grep -E '^journey-(bench|threads)' | tee -a "$out"
done
median() { sort -n | awk '{a[NR]=$1} END {if (NR) print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
field() { grep "^journey-bench $1 " "$out" | awk -v k="$2" '{for (i = 3; i < NF; i++) if ($i == k) print $(i+1)}' | median; }
echo
printf '%-10s %12s %12s %10s\n' "" "cpu % core" "bare cpu %" "rss ratio"
for p in signed_out shown hidden; do
  printf '%-10s %12s %12s %10s\n' "$p" "$(field "$p" cpu_percent)" "$(field "$p" bare_cpu_percent)" \
    "$(field "$p" rss_ratio)"
done
echo
printf '%-24s %8s\n' "step" "block ms"
steps=$(grep '^journey-bench block ' "$out" | awk '{print $3}' | awk '!seen[$0]++')
worst=0
for s in $steps; do
  m=$(grep "^journey-bench block $s " "$out" | awk '{print $4}' | median)
  printf '%-24s %8s\n' "$s" "$m"
  worst=$(awk -v a="$worst" -v b="$m" 'BEGIN { print (b > a) ? b : a }')
done
echo "connect press to connected display: $(grep '^journey-bench connect_ms ' "$out" | awk '{print $3}' | median) ms"
echo "longest UI-thread block to connected: $(grep '^journey-bench longest_ui_block_ms ' "$out" | awk '{print $3}' | median) ms"
echo "(medians of $runs runs, $seconds s per phase; goals: cpu 0.2 %, rss under 2.5x, block 16 ms per step)"
# A median of an even number of runs can be fractional.
if [ -z "$steps" ] || awk -v b="$worst" 'BEGIN { exit !(b > 16) }'; then
  echo "FAIL: a step blocked the UI thread for more than 16 ms" >&2
  exit 1
fi
