#!/usr/bin/env bash
# zvtrans's upload beside a minimal C client making the same requests and
# the same client making zvtrans's exchange with the login controller and
# its per-connection check of the relay's holder (the floor for a client
# that does zvtrans's work), all against the same C relay stub, and the platform's socket backend sending
# the same job into a raw sink, measured in the same run (measure.py): wall
# time, CPU time and peak RSS of each, with min, median and max and the
# ratio of the medians.
# usage: bench/zvtrans_hotpath/run.sh [RUNS]   (default 9)
# ZV_BENCH_MIB: the job sizes in MiB (default "256 500"; the first also
# gives the peak RSS row). BUILD_DIR: the build folder (default
# build-bench, configured for Release).
# The relay, login-controller and raw-printer ports are the product's fixed
# ones: as root the run goes into a private network namespace
# (tests/netns-run).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=bench/common.sh
. "$root/bench/common.sh"
bench_in_private_network "$0" "$@"
runs=${1:-9}
sizes=${ZV_BENCH_MIB:-256 500}
build=${BUILD_DIR:-$root/build-bench}
relay_port=4940
raw_port=9100

bench_build zvtrans
bench_make_work hotpath

cc -O2 -Wall -Wextra -Werror -o "$work/relay_stub" "$here/relay_stub.c"
cc -O2 -Wall -Wextra -Werror -o "$work/c_client" "$here/c_client.c"
cc -O2 -Wall -Wextra -Werror -DZV_CHECK_RELAY_HOLDER -DZV_ASK_CONTROLLER -o "$work/c_floor" "$here/c_client.c"
# The passthrough benchmark's launcher and printer, shared as they are.
cc -O2 -Wall -Wextra -Werror -o "$work/spawn" "$root/bench/passthrough/spawn.c"
cc -O2 -Wall -Wextra -Werror -o "$work/sink" "$root/bench/passthrough/sink.c"
# Run by hand, no cupsd vouches for the job's user: root's preferences let
# the job go on as on a computer with one user.
prefs="$work/root/Library/Application Support/Zarvelin/ZarvelinOfficePrefs"
mkdir -p "$(dirname "$prefs")"
bench_install_keys "$(dirname "$prefs")"
printf 'TrustUnauthenticatedQueues = true\n' >"$prefs"

# The login controller answers zvtrans and the floor before the job starts;
# the bare C client has no such step.
python3 -B "$root/tests/peers/login_controller.py" --answer CancelType=0 --answer Account=bench \
  --log "$work/login.log" --ready-file "$work/login.ready" >"$work/login.out" 2>&1 &
pids+=($!)
"$work/relay_stub" "$relay_port" "$work/relay.ready" "$work/requests.log" &
pids+=($!)
"$work/sink" raw "$raw_port" "$work/raw.ready" "$work/raw.report" &
pids+=($!)
bench_await "$work/login.ready" "the login-controller peer"
bench_await "$work/relay.ready" "the relay stub"
bench_await "$work/raw.ready" "the raw sink"

rss_row=--rss-row
for mib in $sizes; do
  head -c "$((mib * 1024 * 1024))" /dev/urandom >"$work/job.bin"
  python3 -B "$here/measure.py" --work "$work" --job "$work/job.bin" --mib "$mib" --runs "$runs" \
    --zvtrans "$build/Macintosh/Client/zvtrans/zvtrans" --c-client "$work/c_client" --c-floor "$work/c_floor" --spawn "$work/spawn" \
    --root "$work/root" --user "$(id -un)" --relay-port "$relay_port" --raw-port "$raw_port" $rss_row
  rss_row=
done
