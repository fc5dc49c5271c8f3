#!/usr/bin/env bash
# zvpmon's passthrough copy beside the platform's own CUPS backends (socket
# and lpd of the installed cups package, run directly as CUPS would run
# them) and beside `cat` into the raw sink as the limit, all sending the
# same job to the same C sinks (raw TCP on 9100, LPR on 515), from a file
# and from stdin (a regular file there too, as with a queue without
# filters), measured in the same run. Prints min, median and max wall time
# and peak RSS of each sender, the RATIO lines bench/run.sh gathers (to
# cat, to the platform's lpd, peak RSS to the platform's socket), and
# zvpmon's peak RSS for a small job beside it (flat in the job's size).
# usage: bench/passthrough/run.sh [RUNS]   (default 5)
# ZV_BENCH_MIB: the job's size in MiB (default 512). BUILD_DIR: the build
# folder (default build-bench, configured for Release). zvpmon asks the
# routing-daemon peer (tests/peers/routing_daemon.py, scripted to answer
# passthrough) on its fixed port 2938 before every job, and the sinks take
# the printer ports, so the whole run is in a private network namespace
# (tests/netns-run, root). The cups package is needed here only; CI runs
# no benchmark.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=bench/common.sh
. "$root/bench/common.sh"
bench_in_private_network "$0" "$@"
runs=${1:-5}
mib=${ZV_BENCH_MIB:-512}
small_mib=16
build=${BUILD_DIR:-$root/build-bench}
backends=/usr/lib/cups/backend
for backend in socket lpd; do
  if [ ! -x "$backends/$backend" ]; then
    echo "run.sh: $backends/$backend is missing (apt-get install cups-daemon)" >&2
    exit 1
  fi
done

bench_build zvpmon
zvpmon=$(find "$build/Unix/Sources/ZVOffice" -maxdepth 1 -name zvpmon -type f -perm -u+x | head -n 1)

bench_make_work passthrough

cc -O2 -Wall -Wextra -Werror -o "$work/sink" "$here/sink.c"
cc -O2 -Wall -Wextra -Werror -o "$work/spawn" "$here/spawn.c"
"$work/sink" raw 9100 "$work/raw.ready" "$work/raw.report" &
pids+=($!)
"$work/sink" lpr 515 "$work/lpr.ready" "$work/lpr.report" &
pids+=($!)
echo '{"tracking": {"mode": "Passthrough"}}' >"$work/daemon.json"
python3 -B "$root/tests/peers/routing_daemon.py" --script "$work/daemon.json" --ready-file "$work/daemon.ready" \
  >"$work/daemon.out" 2>&1 &
pids+=($!)
bench_await "$work/raw.ready" "the raw sink"
bench_await "$work/lpr.ready" "the LPR sink"
bench_await "$work/daemon.ready" "the routing-daemon peer"

# zvpmon's product tree: its preferences name the workstation and, since
# no cupsd vouches for the user of a job run by hand, let the job go on as
# on a computer with one user; no trace file, so tracing stays off as on a
# quiet workstation.
prefs="$work/root/Library/Application Support/Zarvelin/ZarvelinOfficePrefs"
mkdir -p "$(dirname "$prefs")"
bench_install_keys "$(dirname "$prefs")"
printf 'TEBSysNameMode = 3\nDNSMachineID = bench-ws\nTrustUnauthenticatedQueues = true\n' >"$prefs"

head -c "$((mib * 1024 * 1024))" /dev/urandom >"$work/job.bin"
head -c "$((small_mib * 1024 * 1024))" /dev/urandom >"$work/small.bin"
measure=("$here/measure.py" --work "$work" --spawn "$work/spawn" --zvpmon "$zvpmon" --root "$work/root")
python3 -B "${measure[@]}" --job "$work/job.bin" --mib "$mib" --runs "$runs"
python3 -B "${measure[@]}" --job "$work/small.bin" --mib "$small_mib" --runs 1 --only zvpmon
