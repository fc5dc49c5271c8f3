#!/usr/bin/env bash
# Installs what the build and tests need (Debian 12), configures, builds and
# runs every test. Extra CMake arguments: ZV_CMAKE_ARGS; build folder: BUILD_DIR.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}

"$here/scripts/install-deps.sh"

# shellcheck disable=SC2086
cmake -S "$here" -B "$build" -G Ninja ${ZV_CMAKE_ARGS:-}
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 300
