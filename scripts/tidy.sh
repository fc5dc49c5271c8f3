#!/usr/bin/env bash
# Runs the checks of .clang-tidy on the libraries and programs (not on tests
# or benchmarks), over the compile commands of a configured build folder
# (BUILD_DIR, default build/). Fails on any finding.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
[ -f "$build/compile_commands.json" ] || cmake -S "$here" -B "$build" -G Ninja >/dev/null
# The compile commands carry g++-only warning options that clang does not know.
run-clang-tidy -p "$build" -j "$(nproc)" -quiet -extra-arg=-Wno-unknown-warning-option \
  "^$here/(Common|Macintosh|Platform|Unix|VNT\.[A-Za-z]+)/"
