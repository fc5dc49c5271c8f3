#!/usr/bin/env bash
# Runs the checks of .clang-tidy on every file of the libraries and programs
# (not on tests, benchmarks or fuzz targets). Configures a folder of its own
# (BUILD_DIR, default build-tidy/) without unity files, so that each source
# file has a compile command of its own; nothing needs building first (the
# only generated header is written at configure time). ZV_TIDY_JOBS sets the
# parallel runs (default: the number of processors). Fails on any finding.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build-tidy}
jobs=${ZV_TIDY_JOBS:-$(nproc)}
cmake -S "$here" -B "$build" -G Ninja -DZV_UNITY=OFF -DZV_BENCH=OFF >/dev/null
files="^$here/(Common|Macintosh|Platform|Unix|VNT\.[A-Za-z]+|VOK)/"
count=$(jq -r '.[].file' "$build/compile_commands.json" | grep -E "$files" | sort -u | wc -l)
echo "tidy: checking $count files with $jobs jobs"
# The compile commands carry g++-only warning options that clang does not know.
run-clang-tidy -p "$build" -j "$jobs" -quiet -extra-arg=-Wno-unknown-warning-option "$files"
echo "tidy: $count files, no findings"
