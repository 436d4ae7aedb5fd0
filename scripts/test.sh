#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite (labels: unit, widget, e2e).
# Prints how long each phase took: CI must finish all three within its budget.
set -euo pipefail
cd "$(dirname "$0")/.."
phase_start=$SECONDS
phase_done() { echo "test.sh: $1 took $((SECONDS - phase_start)) s"; phase_start=$SECONDS; }

bash scripts/install-deps.sh
phase_done install
bash scripts/build.sh
phase_done build
export QT_QPA_PLATFORM=offscreen
status=0
ctest --preset default -j "$(nproc)" "$@" || status=$?
phase_done tests
exit $status
