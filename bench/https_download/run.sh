#!/usr/bin/env bash
# The HTTP engine's download over the TLS filter beside curl's, both
# fetching the same fixed-length body from the same C TLS server over
# loopback without certificate checks, measured in the same run. Prints
# min, median and max of each side's process time and the ratio of the
# medians, through bench/report.py.
# usage: bench/https_download/run.sh [RUNS]   (default 7)
# ZV_BENCH_MIB: the body's size in MiB (default 256). BUILD_DIR: the build
# folder (default build-bench, configured for Release).
# curl and openssl (the command) are needed here only; CI runs no benchmark.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
runs=${1:-7}
mib=${ZV_BENCH_MIB:-256}
build=${BUILD_DIR:-$root/build-bench}
# shellcheck source=bench/common.sh
. "$root/bench/common.sh"
bench_need_tools curl openssl

bench_build bench_http_get
engine=$build/bench/bench_http_get

bench_make_work https

# shellcheck source=bench/https_download/start_server.sh
. "$here/start_server.sh"
start_https_server "$work" "$((mib * 1024 * 1024))"
url=https://127.0.0.1:$server_port/fixed

now() { date +%s%N; }
run_side() {
  local side=$1 start end
  start=$(now)
  if [ "$side" = engine ]; then
    "$engine" "$url"
  else
    curl -k -s -o /dev/null "$url"
  fi
  end=$(now)
  echo "$side fixed $((end - start))e-9" >>"$work/times"
}

# Interleaved, so that the machine's load drifts over both alike.
for _ in $(seq "$runs"); do
  run_side engine
  run_side curl
done
echo "HTTPS download: ${mib} MiB body over loopback, $runs runs each"
python3 "$root/bench/report.py" "$work/times" --compare fixed engine curl - "HTTPS download: engine / curl"
