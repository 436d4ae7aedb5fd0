#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite (labels: unit, widget, e2e),
# then the fuzz targets for a bounded time each (scripts/fuzz.sh). Arguments go to ctest; a run
# with arguments (a part of the suite) leaves the fuzzing out.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
ctest --preset default -j "$(nproc)" "$@"
if [ $# -eq 0 ]; then bash scripts/fuzz.sh; fi
