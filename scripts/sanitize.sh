#!/usr/bin/env bash
# Builds the tree with address and undefined-behaviour sanitizers (the "sanitize" preset: the ci
# build in a tree of its own, build-asan/, without benchmarks) and runs ctest there. Arguments go to
# ctest, for example `scripts/sanitize.sh -L 'unit|widget'`. A sanitizer's report (a memory error,
# a leak, undefined behaviour) fails its test. DORO_BUILD_JOBS and DORO_TEST_JOBS set the job
# counts (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "${DORO_BUILD_JOBS:-$(nproc)}"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:strict_init_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/scripts/sanitize-leaks.supp
ctest --preset sanitize -j "${DORO_TEST_JOBS:-$(nproc)}" "$@"
