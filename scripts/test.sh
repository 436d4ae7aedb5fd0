#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite (labels: unit, widget, e2e),
# then the fuzz targets for a bounded time each (scripts/fuzz.sh). Arguments go to ctest; a run
# with arguments (a part of the suite) leaves the fuzzing out.
# Prints how long each phase took: CI must finish all of them within its budget. DORO_PRESET names
# the CMake preset (default: "default"; CI uses "ci", a lighter Debug build).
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
ctest --preset "${DORO_PRESET:-default}" -j "$(nproc)" "$@" || status=$?
phase_done tests
if [ $# -eq 0 ]; then
  bash scripts/fuzz.sh || status=1
  phase_done fuzz
fi
exit $status
