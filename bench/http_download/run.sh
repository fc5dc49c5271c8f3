#!/usr/bin/env bash
# The HTTP engine's download beside curl's, both fetching from the same C
# server over loopback, measured in the same run: a fixed-length body and
# the same bytes chunked. Prints min, median and max of each side's
# process time and the ratio of the medians, through bench/report.py.
# usage: bench/http_download/run.sh [RUNS]   (default 7)
# ZV_BENCH_MIB: the body's size in MiB (default 256). BUILD_DIR: the build
# folder (default build-bench, configured for Release).
# curl is needed here only (apt-get install curl); CI runs no benchmark.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
runs=${1:-7}
mib=${ZV_BENCH_MIB:-256}
build=${BUILD_DIR:-$root/build-bench}
# shellcheck source=bench/common.sh
. "$root/bench/common.sh"
bench_need_tools curl

bench_build bench_http_get
engine=$build/bench/bench_http_get

bench_make_work download

cc -O2 -Wall -Wextra -Werror -o "$work/server" "$here/server.c"
"$work/server" "$work/server.ready" "$((mib * 1024 * 1024))" &
pids+=($!)
bench_await "$work/server.ready" "the server"
base=http://127.0.0.1:$(cat "$work/server.ready")

now() { date +%s%N; }
run_side() {
  local side=$1 body=$2 start end
  start=$(now)
  if [ "$side" = engine ]; then
    "$engine" "$base/$body"
  else
    curl -s -o /dev/null "$base/$body"
  fi
  end=$(now)
  echo "$side $body $((end - start))e-9" >>"$work/times"
}

# Interleaved, so that the machine's load drifts over both alike.
for _ in $(seq "$runs"); do
  for body in fixed chunked; do
    run_side engine "$body"
    run_side curl "$body"
  done
done
echo "HTTP download: ${mib} MiB body over loopback, $runs runs each"
python3 "$root/bench/report.py" "$work/times" \
  --compare fixed engine curl - "HTTP download, fixed length: engine / curl" \
  --compare chunked engine curl - "HTTP download, chunked: engine / curl"
