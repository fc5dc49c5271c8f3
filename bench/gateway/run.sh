#!/usr/bin/env bash
# Small calls over one kept-alive HTTPS connection, three ways, against the
# same C TLS server (bench/https_download/server.c) over loopback, with the
# server's key pinned (curl: its certificate as the only trusted one):
#   gateway  each call a request made and sent through the HTTP service
#            gateway (a blocking client per call on the gateway's pool)
#   direct   the same GETs with one blocking client (bench/gateway/gateway_client.cpp)
#   curl     the same GETs from one curl process reusing its connection
# Every call is timed alone (curl: its time_total); a run of a side gives
# its total and its median per call. Runs are interleaved (gateway, direct,
# curl, gateway...) and repeated; bench/report.py prints min, median and
# max over the runs of each side and the ratio of the medians: the
# gateway's median per call against the direct client's is the gathered
# row (goal: within 1.2x), its totals and curl's are shown beside it. The
# first call of each run holds the handshake.
# usage: bench/gateway/run.sh [RUNS] [CALLS]   (default 7 runs of 10000)
# BUILD_DIR: the build folder (default build-bench, configured for Release).
# curl and openssl (the command) are needed here only; CI runs no benchmark.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
runs=${1:-7}
calls=${2:-10000}
build=${BUILD_DIR:-$root/build-bench}
# shellcheck source=bench/common.sh
. "$root/bench/common.sh"
bench_need_tools curl openssl

bench_build gateway_client
client=$build/bench/gateway_client

bench_make_work gateway

# shellcheck source=bench/https_download/start_server.sh
. "$root/bench/https_download/start_server.sh"
start_https_server "$work" 1024
cert=$(openssl x509 -in "$work/cert.pem" -outform DER | base64 -w0)

# One run of a side: "SIDE total SECONDS" and "SIDE median MICROSECONDS"
# into WORK/runs.
run_side() {
  local side=$1
  if [ "$side" = curl ]; then
    curl -s --fail --cacert "$work/cert.pem" -o /dev/null -w '%{stderr}%{time_total}\n' \
      "https://127.0.0.1:$server_port/small?[1-$calls]" 2>"$work/curl.times" >/dev/null
    sort -g "$work/curl.times" | awk '{ t[NR] = $1; sum += $1 } END { print "total", sum; print "median", t[int(NR / 2) + 1] }'
  else
    "$client" "$side" "$server_port" "$calls" "$cert" | awk '{ print "total", $2; print "median", $6 }'
  fi | awk -v side="$side" '{ print side, $1, ($1 == "median" ? $2 * 1e6 : $2) }' >>"$work/runs"
}

for _ in $(seq "$runs"); do
  for side in gateway direct curl; do
    run_side "$side"
  done
done

echo "Small calls over one kept-alive HTTPS connection, $calls calls a run, $runs runs each"
python3 -B - "$root/bench" "$work/runs" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import report
found = report.read_measurements(sys.argv[2])
for metric, unit, anchor, row in (("median", "us", "direct", "gateway / direct client (median per call)"),
                                  ("total", "s", "direct", None), ("median", "us", "curl", None),
                                  ("total", "s", "curl", None)):
    values, anchor_values = found[metric]["gateway"], found[metric][anchor]
    print("%s per run" % ("median per call" if metric == "median" else "total"))
    print(report.side("gateway", values, unit))
    print(report.side(anchor, anchor_values, unit))
    value = report.ratio(values, anchor_values)
    print("  ratio of medians (gateway / %s): %.2fx" % (anchor, value))
    if row is not None:
        print(report.ratio_line(row, value, "1.2"))
PY
