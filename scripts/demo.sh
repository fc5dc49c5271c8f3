#!/usr/bin/env bash
# The project's main jobs, end to end: installs what is missing (Debian 12),
# builds zvtrans and zvpmon, and prints a file through a private CUPS server
# (scripts/demo.py): by zvtrans to the routing-server peer, and by zvpmon
# tracked through the routing-daemon peer and in passthrough to the raw
# printer peer, showing what each received beside the file's checksum.
# Optional argument: the file to print. Build folder: BUILD_DIR.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}

"$here/scripts/install-deps.sh"
# shellcheck disable=SC2086
cmake -S "$here" -B "$build" -G Ninja ${ZV_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" --target zvtrans zvpmon

demo=(python3 -B "$here/scripts/demo.py" "$build/Macintosh/Client/zvtrans/zvtrans"
  "$build/Unix/Sources/ZVOffice/zvpmon" "$@")
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
# The peers listen on the product's fixed ports: a network namespace of the
# demo's own keeps them apart from anything else on the machine.
exec $sudo "$here/tests/netns-run" "${demo[@]}"
