#!/usr/bin/env bash
# Builds and runs every benchmark; each prints its own comparison, measured in the same run.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build-bench}
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build"
for b in "$build"/bench/bench_*; do
  [ -x "$b" ] || continue
  # A client that the download comparison below drives, not a benchmark.
  [ "$(basename "$b")" != bench_http_get ] || continue
  echo "== $(basename "$b")"
  "$b" "$@"
done
echo "== inflate_compare"
"$build/bench/inflate_compare"
echo "== zvtrans_hotpath"
BUILD_DIR=$build "$here/bench/zvtrans_hotpath/run.sh"
echo "== http_download"
BUILD_DIR=$build "$here/bench/http_download/run.sh"
echo "== https_download"
BUILD_DIR=$build "$here/bench/https_download/run.sh"
echo "== rest_upload"
BUILD_DIR=$build "$here/bench/rest_upload/run.sh"
echo "== https_client"
BUILD_DIR=$build "$here/bench/https_client/run.sh"
echo "== gateway"
BUILD_DIR=$build "$here/bench/gateway/run.sh"
