#!/usr/bin/env bash
# The backends' decision on the job's user (the destination from the
# environment, its operation policy and last change in one IPP
# Get-Printer-Attributes to cupsd over its socket and when and where the job
# was accepted in one Get-Job-Attributes on the same connection, asked once
# for every job, and the trust they give), for a job sent to a queue and
# one sent to a class, beside the rest of a job's start-up: the whole zvpmon
# process for a job it drops after its start-up checks (a printer-command
# job), all against a private cupsd of the end-to-end harness
# (tests/e2e/cupsharness.py), interleaved run by run.
# Prints min, median and max of each and the RATIO lines bench/run.sh
# gathers: the decision in milliseconds (goal: under 1) and its share of the
# start-up.
# usage: bench/queue_policy/run.sh [RUNS]   (default 200)
# BUILD_DIR: the build folder (default build-bench, configured for
# Release). cupsd needs root.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=bench/common.sh
. "$root/bench/common.sh"
runs=${1:-200}
build=${BUILD_DIR:-$root/build-bench}
if [ "$(id -u)" -ne 0 ]; then
  echo "run.sh: cupsd needs root" >&2
  exit 1
fi

bench_build queue_policy_ask zvpmon
bench_make_work queue-policy
zvpmon=$(find "$build/Unix/Sources/ZVOffice" -maxdepth 1 -name zvpmon -type f -perm -u+x | head -n 1)

# zvpmon's product tree: printer-command jobs are dropped, no trace file.
prefs="$work/root/Library/Application Support/Zarvelin/ZarvelinOfficePrefs"
mkdir -p "$(dirname "$prefs")"
bench_install_keys "$(dirname "$prefs")"
printf 'IgnoreSuppliesLevelJob = true\nTEBSysNameMode = 3\nDNSMachineID = bench-ws\n' >"$prefs"

python3 -B "$here/measure.py" --ask "$build/bench/queue_policy_ask" --zvpmon "$zvpmon" --root "$work/root" \
  --runs "$runs"
