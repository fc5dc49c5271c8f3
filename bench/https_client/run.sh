#!/usr/bin/env bash
# The blocking HTTPS client beside curl, both against the same C TLS server
# (bench/https_download/server.c) over loopback, both checking the server's
# certificate against the same test CA, measured in the same run:
#   keepalive  small GETs over one kept-alive connection (request rate)
#   fresh      small GETs, each on a new connection (full handshake rate;
#              the server resumes no session)
#   get        one GET of a fixed-length body
#   put        one PUT of a body of known length
# Each side is one process per run, runs interleaved so that the machine's
# load drifts over both alike. Prints min, median and max of each side's
# wall time, the rate of the medians and their ratio.
# usage: bench/https_client/run.sh [RUNS]   (default 5)
# ZV_BENCH_MIB: GET and PUT body size in MiB (default 256); ZV_BENCH_REQUESTS:
# kept-alive requests per run (default 2000); ZV_BENCH_CONNECTIONS: new
# connections per run (default 300). BUILD_DIR: the build folder (default
# build-bench, configured for Release). curl and openssl (the command) are
# needed here only; CI runs no benchmark.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
runs=${1:-5}
mib=${ZV_BENCH_MIB:-256}
requests=${ZV_BENCH_REQUESTS:-2000}
connections=${ZV_BENCH_CONNECTIONS:-300}
build=${BUILD_DIR:-$root/build-bench}
# shellcheck source=bench/common.sh
. "$root/bench/common.sh"
bench_need_tools curl openssl

bench_build vnt_https_client
client=$build/bench/vnt_https_client

bench_make_work https-client

# shellcheck source=bench/https_download/start_server.sh
. "$root/bench/https_download/start_server.sh"
start_https_server "$work" "$((mib * 1024 * 1024))"
port=$server_port
base=https://127.0.0.1:$port
# curl reads the PUT body from a file (from the page cache after the first
# run); the client makes it in memory.
head -c "$((mib * 1024 * 1024))" /dev/zero >"$work/body"
# Both sides trust the test CA alone.
export SSL_CERT_FILE=$work/cert.pem
curl_opts=(-s --fail --cacert "$work/cert.pem" --no-sessionid)

client_side() {
  case $1 in
    keepalive) "$client" keepalive "$port" "$requests" ;;
    fresh) "$client" fresh "$port" "$connections" ;;
    get) "$client" get "$port" ;;
    put) "$client" put "$port" "$((mib * 1024 * 1024))" ;;
  esac
}

curl_side() {
  case $1 in
    keepalive) curl "${curl_opts[@]}" "$base/small?[1-$requests]" >/dev/null ;;
    fresh) curl "${curl_opts[@]}" "$base/close?[1-$connections]" >/dev/null ;;
    get) curl "${curl_opts[@]}" -o /dev/null "$base/fixed" ;;
    put) curl "${curl_opts[@]}" -o /dev/null -T "$work/body" "$base/upload" ;;
  esac
}

now() { date +%s%N; }
measure() {
  local scenario=$1 side=$2 start end
  start=$(now)
  "${side}_side" "$scenario"
  end=$(now)
  echo "$scenario $side $((end - start))" >>"$work/times"
}

for scenario in keepalive fresh get put; do
  for _ in $(seq "$runs"); do
    measure "$scenario" client
    measure "$scenario" curl
  done
done
echo "HTTPS client beside curl over loopback, $runs runs each"
python3 - "$work/times" "$requests" "$connections" "$mib" <<'PY'
import statistics, sys
path, requests, connections, mib = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
work = {"keepalive": (requests, "requests/s"), "fresh": (connections, "connections/s"),
        "get": (mib, "MiB/s"), "put": (mib, "MiB/s")}
times = {}
for line in open(path):
    scenario, side, ns = line.split()
    times.setdefault(scenario, {}).setdefault(side, []).append(int(ns) / 1e9)
for scenario, sides in times.items():
    amount, unit = work[scenario]
    print(f"{scenario} ({amount} {unit.split('/')[0]} per run)")
    for side in ("client", "curl"):
        t = sides[side]
        median = statistics.median(t)
        print(f"  {side:6s} min {min(t):7.3f} s  median {median:7.3f} s  max {max(t):7.3f} s"
              f"  ({amount / median:9.1f} {unit})")
    ratio = statistics.median(sides["client"]) / statistics.median(sides["curl"])
    print(f"  time ratio of medians (client / curl): {ratio:.2f}x")
PY
