#!/usr/bin/env bash
# A backend's start-up beside the notes its folder holds: zvpmon runs a
# small passthrough job as cupsd runs it (as root, with a job UUID, so that
# it keeps a note) with its notes folder holding no other note, and holding
# 10,000 emptied notes of earlier jobs younger than a day (what a busy
# day's jobs used to leave), and holding root's notes at their bound (each
# kind at its limit), measured in the same run (measure.py): wall
# time with min, median and max, and the ratio of the medians.
# usage: bench/notes_startup/run.sh [RUNS]   (default 15)
# ZV_BENCH_BEFORE: another build's zvpmon (an earlier version), measured
# beside this build's in the same run. BUILD_DIR: the build folder (default
# build-bench, configured for Release). The routing-daemon peer and the raw
# sink take the product's fixed ports, a scheduler peer answers for cupsd, so the run is in a private network
# namespace (tests/netns-run, root).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=bench/common.sh
. "$root/bench/common.sh"
bench_in_private_network "$0" "$@"
runs=${1:-15}
build=${BUILD_DIR:-$root/build-bench}
if [ "$(id -u)" != 0 ]; then
  echo "run.sh: only root keeps notes (run it as root)" >&2
  exit 1
fi

bench_build zvpmon
zvpmon=$(find "$build/Unix/Sources/ZVOffice" -maxdepth 1 -name zvpmon -type f -perm -u+x | head -n 1)
bench_make_work notes

cc -O2 -Wall -Wextra -Werror -o "$work/spawn" "$root/bench/passthrough/spawn.c"
cc -O2 -Wall -Wextra -Werror -o "$work/sink" "$root/bench/passthrough/sink.c"
"$work/sink" raw 9100 "$work/raw.ready" "$work/raw.report" &
pids+=($!)
echo '{"tracking": {"mode": "Passthrough"}}' >"$work/daemon.json"
python3 -B "$root/tests/peers/routing_daemon.py" --script "$work/daemon.json" --ready-file "$work/daemon.ready" \
  >"$work/daemon.out" 2>&1 &
pids+=($!)
# cupsd's socket, as far as the backend asks it of the queue's policy.
python3 -B "$root/tests/peers/ipp_scheduler.py" --socket "$work/cups.sock" --answers '["default"]' \
  --ready-file "$work/scheduler.ready" >"$work/scheduler.out" 2>&1 &
pids+=($!)
bench_await "$work/raw.ready" "the raw sink"
bench_await "$work/daemon.ready" "the routing-daemon peer"
bench_await "$work/scheduler.ready" "the scheduler peer"
export CUPS_SERVER="$work/cups.sock"

# Two product trees, one for each folder, as in the passthrough benchmark:
# no cupsd vouches for the user of a job run by hand.
for tree in none full bound; do
  prefs="$work/$tree/Library/Application Support/Zarvelin/ZarvelinOfficePrefs"
  mkdir -p "$(dirname "$prefs")"
  bench_install_keys "$(dirname "$prefs")"
  printf 'TEBSysNameMode = 3\nDNSMachineID = bench-ws\nTrustUnauthenticatedQueues = true\n' >"$prefs"
done
head -c 4096 /dev/urandom >"$work/job.bin"
measure=(python3 -B "$here/measure.py" --work "$work" --spawn "$work/spawn" --job "$work/job.bin" --runs "$runs"
  --side "zvpmon=$zvpmon")
if [ -n "${ZV_BENCH_BEFORE:-}" ]; then
  measure+=(--side "before=$ZV_BENCH_BEFORE")
fi
"${measure[@]}"
