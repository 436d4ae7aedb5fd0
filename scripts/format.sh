#!/usr/bin/env bash
# Formats the tree's C++ sources with .clang-format; with --check, only lists unformatted files
# and fails when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files --cached --others --exclude-standard '*.cpp' '*.h' | grep -v '^build/' || true)
existing=()
for f in "${files[@]}"; do [ -f "$f" ] && existing+=("$f"); done
if [ "${1:-}" = "--check" ]; then
  if ! printf '%s\0' "${existing[@]}" | xargs -0 -n 25 -P "$(nproc)" clang-format --dry-run --Werror 2>/tmp/format-check.$$; then
    grep -o '^[^:]*:[0-9]*:[0-9]*: error' /tmp/format-check.$$ | cut -d: -f1 | sort -u | sed 's/^/not formatted (run scripts\/format.sh): /' >&2
    rm -f /tmp/format-check.$$
    exit 1
  fi
  rm -f /tmp/format-check.$$
  exit 0
fi
clang-format -i "${existing[@]}"
