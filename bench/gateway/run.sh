#!/usr/bin/env bash
# Small calls over one kept-alive HTTPS connection, three ways, against the
# same C TLS server (bench/https_download/server.c) over loopback, with the
# server's key pinned (curl: its certificate as the only trusted one):
#   gateway  each call a request made and sent through the HTTP service
#            gateway (a blocking client per call on the gateway's pool)
#   direct   the same GETs with one blocking client (bench/gateway/gateway_client.cpp)
#   curl     the same GETs from one curl process reusing its connection
# One run of each side; every call is timed alone (curl: its time_total).
# Prints each side's total and min, median and max per call, and the
# gateway's total and median against the direct client's (goal: within
# 1.2x) and curl's. The first call of each side holds the handshake.
# usage: bench/gateway/run.sh [CALLS]   (default 10000)
# BUILD_DIR: the build folder (default build-bench, configured for Release).
# curl and openssl (the command) are needed here only; CI runs no benchmark.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
calls=${1:-10000}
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

"$client" gateway "$server_port" "$calls" "$cert" >"$work/gateway"
"$client" direct "$server_port" "$calls" "$cert" >"$work/direct"
curl -s --fail --cacert "$work/cert.pem" -o /dev/null -w '%{stderr}%{time_total}\n' \
  "https://127.0.0.1:$server_port/small?[1-$calls]" 2>"$work/curl.times" >/dev/null

echo "Small calls over one kept-alive HTTPS connection, $calls calls each, one run"
python3 - "$work" <<'PY'
import statistics, sys
work = sys.argv[1]
def client_side(name):
    fields = open(f"{work}/{name}").read().split()
    return dict(zip(fields[0::2], map(float, fields[1::2])))
times = [float(line) for line in open(f"{work}/curl.times") if line.strip()]
sides = {"gateway": client_side("gateway"), "direct": client_side("direct"),
         "curl": {"total": sum(times), "min": min(times), "median": statistics.median(times), "max": max(times)}}
for name, s in sides.items():
    print(f"  {name:7s} total {s['total']:7.3f} s  per call: min {s['min'] * 1e6:8.1f} us"
          f"  median {s['median'] * 1e6:8.1f} us  max {s['max'] * 1e6:9.1f} us")
for other, goal in (("direct", " (goal 1.2x)"), ("curl", "")):
    totals = sides["gateway"]["total"] / sides[other]["total"]
    medians = sides["gateway"]["median"] / sides[other]["median"]
    print(f"  gateway / {other}: totals {totals:.2f}x, medians per call {medians:.2f}x{goal}")
PY
