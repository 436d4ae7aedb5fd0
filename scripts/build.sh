#!/usr/bin/env bash
# Configures and builds the whole tree into build/ with the configure preset DORO_PRESET (default:
# "default", full debug information; CI uses "ci"). DORO_BUILD_JOBS overrides the job count
# (default: one per core). Prints the build's CPU time and its ten slowest steps afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${DORO_PRESET:-default}
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "${DORO_BUILD_JOBS:-$(nproc)}"
bash scripts/build-time.sh build
