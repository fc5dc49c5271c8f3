#!/usr/bin/env bash
# The project's main jobs, end to end: installs what is missing (Debian 12),
# builds the backends, the login controller and the enrolment tool, and
# prints a file through a private CUPS server (scripts/demo.py): by zvtrans
# to the routing-server peer, and by zvpmon tracked through the
# routing-daemon peer and in passthrough to the raw printer peer, the first
# two answered by the real login controller with a scripted user, showing
# what the user saw and what each server received beside the file's checksum.
# Usage: demo.sh [--gtk] [file to print]. With --gtk the controller's windows
# are drawn by GTK on a virtual X server and the sign-in window's picture is
# kept in <build>/demo-gtk. Build folder: BUILD_DIR.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
case "${1:-}" in
-h | --help)
  echo "usage: $0 [--gtk] [file to print]"
  echo "Prints the file (default: a small PostScript document) through a private CUPS server by zvtrans and zvpmon;"
  echo "--gtk shows the login controller's windows on a virtual X server."
  exit 0
  ;;
esac
build=${BUILD_DIR:-$here/build}
gtk=()
if [ "${1:-}" = "--gtk" ]; then
  gtk=(--gtk "$build/demo-gtk")
  shift
fi

"$here/scripts/install-deps.sh"
# shellcheck disable=SC2086
cmake -S "$here" -B "$build" -G Ninja ${ZV_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" --target ZarvelinLoginController VNT.SecClientConfig zvtrans zvpmon

sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
# The demo runs itself in a network namespace of its own: the peers listen
# on the product's fixed ports.
exec $sudo python3 -B "$here/scripts/demo.py" "${gtk[@]}" \
  "$build/Macintosh/Client/ZarvelinLoginController/ZVLoginController/ZarvelinLoginController" \
  "$build/VNT.SecClientConfig/VNT.SecClientConfig" \
  "$build/Macintosh/Client/zvtrans/zvtrans" "$build/Unix/Sources/ZVOffice/zvpmon" "$@"
