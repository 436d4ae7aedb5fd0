#!/usr/bin/env bash
# Start-up benchmark, run by hand after a build: time from process start to the first frame shown
# and the resident memory once idle, for doro and for a bare Qt window (the floor), over several
# runs, printed side by side with their ratios.
#   bench/startup/run.sh [runs=10] [idle_ms=2000]
# DORO_BENCH_BUILD names another build tree (default build/), such as a Release one.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${DORO_BENCH_BUILD:-build}
runs=${1:-10}
idle=${2:-2000}
export DORO_BENCH_IDLE_MS=$idle
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
chmod 700 "$XDG_RUNTIME_DIR"

measure() {  # prints "<ms to first frame> <max RSS KiB>"
  local prog=$1 err start shown rss
  err=$(mktemp)
  start=$(date +%s%N)
  /usr/bin/time -v "$prog" 2>"$err" >/dev/null
  shown=$(grep -m1 '^first-frame-ns' "$err" | awk '{print $2}')
  rss=$(grep 'Maximum resident set size' "$err" | awk '{print $NF}')
  rm -f "$err"
  echo "$(( (shown - start) / 1000000 )) $rss"
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

declare -a dt dr bt br
for ((i = 0; i < runs; i++)); do
  read -r t r < <(measure "$build/out/doro"); dt+=("$t"); dr+=("$r")
  read -r t r < <(measure "$build/bench/bare_qt_window"); bt+=("$t"); br+=("$r")
done
d_t=$(printf '%s\n' "${dt[@]}" | median); d_r=$(printf '%s\n' "${dr[@]}" | median)
b_t=$(printf '%s\n' "${bt[@]}" | median); b_r=$(printf '%s\n' "${br[@]}" | median)
printf '%-16s %14s %14s\n' "" "first frame ms" "idle RSS KiB"
printf '%-16s %14s %14s\n' "doro" "$d_t" "$d_r"
printf '%-16s %14s %14s\n' "bare Qt window" "$b_t" "$b_r"
printf '%-16s %14s %14s\n' "ratio" "$(awk -v a="$d_t" -v b="$b_t" 'BEGIN{printf "%.2f", a/b}')" \
  "$(awk -v a="$d_r" -v b="$b_r" 'BEGIN{printf "%.2f", a/b}')"
echo "(medians of $runs runs, idle $idle ms, platform $QT_QPA_PLATFORM)"
