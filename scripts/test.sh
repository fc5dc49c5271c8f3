#!/usr/bin/env bash
# Installs what the build and tests need (Debian 12), configures, builds and
# runs every test. Extra CMake arguments: ZV_CMAKE_ARGS; build folder:
# BUILD_DIR; what to build: ZV_BUILD_TARGET (default all); which tests:
# ZV_CTEST_ARGS (e.g. "-L threads"); tests at once: ZV_TEST_JOBS.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
# Most tests wait on their peers, child processes and timers rather than
# compute: twice as many as there are cores keep the cores busy.
jobs=${ZV_TEST_JOBS:-$(($(nproc) * 2))}

"$here/scripts/install-deps.sh"
# The sanitizer builds' leak check knows what the C library keeps on purpose.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$here/cmake/lsan.supp}

# shellcheck disable=SC2086
cmake -S "$here" -B "$build" -G Ninja ${ZV_CMAKE_ARGS:-}
cmake --build "$build" --target "${ZV_BUILD_TARGET:-all}"
# shellcheck disable=SC2086
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300 ${ZV_CTEST_ARGS:-}
