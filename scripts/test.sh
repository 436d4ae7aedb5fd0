#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite (labels: unit, widget, e2e).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
ctest --preset default -j "$(nproc)" "$@"
