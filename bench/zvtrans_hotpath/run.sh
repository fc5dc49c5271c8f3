#!/usr/bin/env bash
# zvtrans's upload beside a minimal C client making the same requests, both
# against the same C relay stub, measured in the same run; prints min,
# median and max of each and the ratio of the medians.
# usage: bench/zvtrans_hotpath/run.sh [RUNS]   (default 5)
# ZV_BENCH_MIB: the job's size in MiB (default 256). BUILD_DIR: the build
# folder (default build-bench, configured for Release). ZV_BENCH_WRAP: a
# command to run zvtrans under, such as "perf record -g -o /tmp/zv.data".
# The relay and login-controller ports are the product's fixed ones: as
# root the run goes into a private network namespace (tests/netns-run).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
if [ "$(id -u)" -eq 0 ] && [ "${ZV_BENCH_NETNS:-}" != 1 ]; then
  ZV_BENCH_NETNS=1 exec "$root/tests/netns-run" "$0" "$@"
fi
runs=${1:-5}
mib=${ZV_BENCH_MIB:-256}
build=${BUILD_DIR:-$root/build-bench}
relay_port=4940

# shellcheck source=bench/common.sh
. "$root/bench/common.sh"
bench_build zvtrans
zvtrans=$build/Macintosh/Client/zvtrans/zvtrans

bench_make_work hotpath

cc -O2 -Wall -Wextra -Werror -o "$work/relay_stub" "$here/relay_stub.c"
cc -O2 -Wall -Wextra -Werror -o "$work/c_client" "$here/c_client.c"
head -c "$((mib * 1024 * 1024))" /dev/urandom >"$work/job.bin"
mkdir "$work/root"

# The login controller answers zvtrans before the job starts; the C client
# has no such step. It is outside the upload window the stub measures, and
# inside zvtrans's process time.
python3 -B "$root/tests/peers/login_controller.py" --answer CancelType=0 --answer Account=bench \
  --log "$work/login.log" --ready-file "$work/login.ready" >"$work/login.out" 2>&1 &
pids+=($!)
"$work/relay_stub" "$relay_port" "$work/relay.ready" "$work/requests.log" &
pids+=($!)
bench_await "$work/login.ready" "the login-controller peer"
bench_await "$work/relay.ready" "the relay stub"

user=$(id -un)
now() { date +%s%N; }
# Each run appends its requests and its upload time to requests.log; this
# keeps the run's part of it in $work/<side>.<n>.
run_side() {
  local side=$1 n=$2 before start end
  before=$(wc -l <"$work/requests.log")
  start=$(now)
  if [ "$side" = zvtrans ]; then
    # A CUPS backend finds its device URI in argv[0].
    ZV_ROOT="$work/root" ${ZV_BENCH_WRAP:-} bash -c 'exec -a "zvtrans://127.0.0.1/Bench" "$@"' zvtrans \
      "$zvtrans" "$n" "$user" bench 1 "" "$work/job.bin" >"$work/zvtrans.out" 2>&1 ||
      { cat "$work/zvtrans.out" >&2; exit 1; }
  else
    "$work/c_client" "$relay_port" Bench bench bench "$work/job.bin"
  fi
  end=$(now)
  tail -n "+$((before + 1))" "$work/requests.log" >"$work/$side.$n"
  echo "$side process_ns $((end - start))" >>"$work/times"
  echo "$side $(grep '^upload_ns' "$work/$side.$n")" >>"$work/times"
}

# Interleaved, so that the machine's load drifts over both alike.
for n in $(seq "$runs"); do
  run_side zvtrans "$n"
  run_side c_client "$n"
done
if ! diff <(grep -v '^upload_ns' "$work/zvtrans.1") <(grep -v '^upload_ns' "$work/c_client.1") >"$work/diff"; then
  echo "run.sh: the two sides made different requests:" >&2
  head -20 "$work/diff" >&2
  exit 1
fi
echo "zvtrans hot path: ${mib} MiB job, $(grep -vc '^upload_ns' "$work/zvtrans.1") requests, $runs runs each"
python3 - "$work/times" <<'PY'
import statistics, sys
times = {}
for line in open(sys.argv[1]):
    side, kind, ns = line.split()
    times.setdefault(kind, {}).setdefault(side, []).append(int(ns) / 1e9)
for kind, title in (("upload_ns", "upload, StartJob answer to EndJob answer (stub's clock)"),
                    ("process_ns", "whole process (zvtrans includes its login-controller exchange)")):
    print(title)
    for side in ("zvtrans", "c_client"):
        t = times[kind][side]
        print(f"  {side:9s} min {min(t):7.3f} s  median {statistics.median(t):7.3f} s  max {max(t):7.3f} s")
    ratio = statistics.median(times[kind]["zvtrans"]) / statistics.median(times[kind]["c_client"])
    print(f"  ratio of medians (zvtrans / c_client): {ratio:.2f}x")
PY
