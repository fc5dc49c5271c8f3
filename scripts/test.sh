#!/usr/bin/env bash
# Installs what the build and tests need (Debian 12), configures, builds and
# runs every test. Extra CMake arguments: ZV_CMAKE_ARGS; build folder:
# BUILD_DIR; what to build: ZV_BUILD_TARGET (default all); which tests:
# ZV_CTEST_ARGS (e.g. "-L ^threads$") or the arguments after "--"; tests at
# once: ZV_TEST_JOBS. --help says so.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}

usage() {
  cat <<EOF
usage: $0 [-h | --help] [-- CTEST-ARGUMENT...]
Installs what the build and tests need (Debian 12), configures and builds
the project in BUILD_DIR (now $build) and runs its tests with CTest; the
arguments after -- go to CTest as they are (e.g. -- -R '^zvpmon' or
-- -L '^subsys3$') and pick the tests, as ZV_CTEST_ARGS does.
Settings: ZV_CMAKE_ARGS (extra CMake arguments), ZV_BUILD_TARGET (what to
build; default all), ZV_CTEST_ARGS, ZV_TEST_JOBS (tests at once; default
twice the processors).
EOF
}

ctest_args=()
while [ $# -gt 0 ]; do
  case $1 in
  -h | --help)
    usage
    exit 0
    ;;
  --)
    shift
    ctest_args=("$@")
    break
    ;;
  *)
    echo "$0: unknown argument '$1' (CTest's own go after --; try --help)" >&2
    exit 2
    ;;
  esac
done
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
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300 ${ZV_CTEST_ARGS:-} "${ctest_args[@]}"
