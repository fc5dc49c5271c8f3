#!/usr/bin/env bash
# The login controller's pipe server: its CPU time per short connection (a
# port-name probe) with the host holding few sockets and with 10,000 extra
# established loopback connections, interleaved round by round. The rows
# are absolute (milliseconds of the server's CPU per connection) beside
# their growth from few sockets to the crowd. As root the whole run is in
# a private network namespace (tests/netns-run), so the crowd and the pipe
# ports are its own and the host is not touched.
# usage: bench/pipe_server/run.sh [ROUNDS]   (default 9)
# ZV_BENCH_CONNECTIONS: probes per round and side (default 1000);
# ZV_BENCH_CROWD: the extra connections (default 10000). BUILD_DIR: the
# build folder (default build-bench, configured for Release).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=bench/common.sh
. "$root/bench/common.sh"
bench_in_private_network "$0" "$@"
rounds=${1:-9}
build=${BUILD_DIR:-$root/build-bench}

bench_build pipe_server_host
bench_make_work pipe

# The server's trace and preferences stay in the work folder.
mkdir -p "$work/root" "$work/home"
ZV_ROOT=$work/root HOME=$work/home python3 "$here/measure.py" "$build/bench/pipe_server_host" "$work" "$rounds" \
  "${ZV_BENCH_CONNECTIONS:-1000}" "${ZV_BENCH_CROWD:-10000}"
