#!/usr/bin/env bash
# Configures and builds the whole tree into build/. DORO_BUILD_JOBS overrides the job count
# (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build --preset default -j "${DORO_BUILD_JOBS:-$(nproc)}"
