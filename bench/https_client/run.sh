#!/usr/bin/env bash
# The blocking HTTPS client beside curl, both against the same C TLS server
# (bench/https_download/server.c) over loopback, both checking the server's
# certificate against the same test CA, measured in the same run:
#   keepalive  small GETs over one kept-alive connection (request rate)
#   fresh      small GETs, each on a new connection (full handshake rate;
#              the server resumes no session)
#   get        one GET of a fixed-length body
#   put        one PUT of a body of known length, large and small
# Each side is one process per run, timed by GNU time: wall, CPU (user and
# system) and peak RSS. Runs are interleaved, client then curl, so that the
# machine's load drifts over both alike; bench/report.py prints min, median
# and max of each side and the ratio of the medians. The large PUT's wall
# and CPU against curl's, and the client's peak RSS for the large body
# against the small one (flat: the body streams through), are the gathered
# rows.
# usage: bench/https_client/run.sh [RUNS]   (default 7)
# ZV_BENCH_MIB: GET and large PUT body size in MiB (default 256);
# ZV_BENCH_SMALL_MIB: the small PUT's (default 16); ZV_BENCH_REQUESTS:
# kept-alive requests per run (default 2000); ZV_BENCH_CONNECTIONS: new
# connections per run (default 300). BUILD_DIR: the build folder (default
# build-bench, configured for Release). curl, openssl (the command) and GNU
# time are needed here only; CI runs no benchmark.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
runs=${1:-7}
mib=${ZV_BENCH_MIB:-256}
small_mib=${ZV_BENCH_SMALL_MIB:-16}
requests=${ZV_BENCH_REQUESTS:-2000}
connections=${ZV_BENCH_CONNECTIONS:-300}
build=${BUILD_DIR:-$root/build-bench}
# shellcheck source=bench/common.sh
. "$root/bench/common.sh"
bench_need_tools curl openssl
if [ ! -x /usr/bin/time ]; then
  echo "run.sh: /usr/bin/time is missing (apt-get install time)" >&2
  exit 1
fi

bench_build vnt_https_client
client=$build/bench/vnt_https_client

bench_make_work https-client

# shellcheck source=bench/https_download/start_server.sh
. "$root/bench/https_download/start_server.sh"
start_https_server "$work" "$((mib * 1024 * 1024))"
port=$server_port
base=https://127.0.0.1:$port
# curl reads a PUT body from a file (from the page cache after the first
# run); the client makes it in memory.
for size in "$mib" "$small_mib"; do
  head -c "$((size * 1024 * 1024))" /dev/zero >"$work/body$size"
done
# Both sides trust the test CA alone. curl sends its body at once, as the
# client does: asked to wait for a 100 Continue the server never sends, it
# would sit out a second before every body above 1 MiB.
export SSL_CERT_FILE=$work/cert.pem
curl_opts=(-s --fail --cacert "$work/cert.pem" --no-sessionid -H "Expect:")

# The command of one side's run of a scenario, in cmd.
side_command() {
  local side=$1 scenario=$2
  case "$side $scenario" in
    "client keepalive") cmd=("$client" keepalive "$port" "$requests") ;;
    "client fresh") cmd=("$client" fresh "$port" "$connections") ;;
    "client get") cmd=("$client" get "$port") ;;
    "client put"*) cmd=("$client" put "$port" "$((${scenario#put} * 1024 * 1024))") ;;
    "curl keepalive") cmd=(curl "${curl_opts[@]}" -o /dev/null "$base/small?[1-$requests]") ;;
    "curl fresh") cmd=(curl "${curl_opts[@]}" -o /dev/null "$base/close?[1-$connections]") ;;
    "curl get") cmd=(curl "${curl_opts[@]}" -o /dev/null "$base/fixed") ;;
    "curl put"*) cmd=(curl "${curl_opts[@]}" -o /dev/null -T "$work/body${scenario#put}" "$base/upload") ;;
  esac
}

# One run of a side: its wall time, CPU time (user and system) and peak
# RSS as "SIDE METRIC VALUE" lines in WORK/GROUP (the scenario without its
# body size), the side named with the body size where there is one
# (client256).
measure() {
  local side=$1 scenario=$2 start end user system rss
  local name=$side${scenario#"${scenario%%[0-9]*}"}
  side_command "$side" "$scenario"
  start=$(date +%s%N)
  /usr/bin/time -f '%U %S %M' -o "$work/usage" "${cmd[@]}" >/dev/null
  end=$(date +%s%N)
  read -r user system rss <"$work/usage"
  awk -v n="$name" -v w="$((end - start))" -v u="$user" -v s="$system" -v r="$rss" \
    'BEGIN { printf "%s wall %.6f\n%s cpu %.2f\n%s rss %.2f\n", n, w / 1e9, n, u + s, n, r / 1024 }' \
    >>"$work/${scenario%%[0-9]*}"
}

for scenario in keepalive fresh get; do
  for _ in $(seq "$runs"); do
    measure client "$scenario"
    measure curl "$scenario"
  done
done
for _ in $(seq "$runs"); do
  for size in "$mib" "$small_mib"; do
    measure client "put$size"
    measure curl "put$size"
  done
done

echo "HTTPS client beside curl over loopback, $runs runs each"
python3 -B - "$root/bench" "$work" "$mib" "$small_mib" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import report
work, large, small = sys.argv[2:]
UNITS = {"wall": "s", "cpu": "s", "rss": "MiB"}
# The rows of the closing table: (metric, side, anchor) -> (row, goal).
ROWS = {
    ("wall", "client" + large, "curl" + large): ("HTTPS PUT wall / curl (%s MiB)" % large, "1.2"),
    ("cpu", "client" + large, "curl" + large): ("HTTPS PUT CPU / curl (%s MiB)" % large, "-"),
    ("rss", "client" + large, "client" + small): ("HTTPS PUT peak RSS %s MiB / %s MiB body" % (large, small), "1.1"),
}


def compare(found, metric, name, anchor):
    values, anchor_values = found[metric][name], found[metric][anchor]
    print(report.side(name, values, UNITS[metric]))
    print(report.side(anchor, anchor_values, UNITS[metric]))
    value = report.ratio(values, anchor_values)
    print("  %s ratio of medians (%s / %s): %.2fx" % (metric, name, anchor, value))
    if (metric, name, anchor) in ROWS:
        row, goal = ROWS[(metric, name, anchor)]
        print(report.ratio_line(row, value, goal))


for group in ("keepalive", "fresh", "get"):
    print(group)
    found = report.read_measurements("%s/%s" % (work, group))
    for metric in UNITS:
        compare(found, metric, "client", "curl")
found = report.read_measurements(work + "/put")
for size in (large, small):
    print("put (%s MiB)" % size)
    for metric in UNITS:
        compare(found, metric, "client" + size, "curl" + size)
print("put: the client's peak RSS, %s MiB body against %s MiB" % (large, small))
compare(found, "rss", "client" + large, "client" + small)
PY
