#!/usr/bin/env bash
# ZVInflate beside a bare zlib loop (inflate_compare.cpp), the two taking
# turns in one run; prints min, median and max of each side, the ratio of
# the medians and the gathered line of each pair through report.py.
# usage: bench/inflate_compare.sh [RUNS]   (default 9)
# BUILD_DIR: the build folder (default build-bench, configured for Release).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-9}
build=${BUILD_DIR:-$root/build-bench}
# shellcheck source=bench/common.sh
. "$root/bench/common.sh"

bench_build inflate_compare
bench_make_work inflate
"$build/bench/inflate_compare" "$runs" >"$work/measurements"
python3 "$root/bench/report.py" "$work/measurements" --unit ms \
  --compare whole ZVInflate zlib 1.1 "inflate / zlib" \
  --compare presized ZVInflate zlib - "inflate into a buffer sized at creation / zlib" \
  --compare streamed ZVInflate zlib - "inflate streamed in 64 KiB pieces / zlib"
