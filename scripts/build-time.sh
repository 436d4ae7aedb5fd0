#!/usr/bin/env bash
# The CPU time of a build tree's steps (the sum of the durations in its .ninja_log, the last run of
# each step) and its ten slowest translation units.
#   scripts/build-time.sh [build-dir]
set -euo pipefail
log="${1:-build}/.ninja_log"
[ -f "$log" ] || { echo "build-time: no $log" >&2; exit 1; }
# A step with several outputs has a line per output (same times and command hash): counted once.
steps=$(awk -F'\t' '!/^#/ { run[$4] = $1 "\t" $2 "\t" $5 }
  END { for (out in run) if (!(run[out] in seen)) { seen[run[out]] = 1; split(run[out], f, "\t"); print f[2] - f[1] "\t" out } }' "$log")
awk -F'\t' -v file="$log" '{ total += $1 } END { printf "build-time: %.1f CPU-minutes in %d steps (%s)\n", total / 60000, NR, file }' <<<"$steps"
grep -P '\.o$' <<<"$steps" | sort -rn | awk -F'\t' 'NR <= 10 { printf "build-time: %6.1f s  %s\n", $1 / 1000, $2 }'
