#!/usr/bin/env bash
# The project's main jobs, end to end: installs what is missing (Debian 12),
# builds the backends, the login controller and the enrolment tool, and
# prints a file through a private CUPS server (scripts/demo.py): by zvtrans
# to the routing-server peer, and by zvpmon tracked through the
# routing-daemon peer and in passthrough to the raw printer peer, the first
# two answered by the real login controller with a scripted user, showing
# what the user saw and what each server received beside the file's checksum.
# The arguments are checked before anything is installed or built.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}

usage() {
  cat <<EOF
usage: $0 [--gtk] [--] [FILE]
Prints FILE (default: a PostScript document of 1500 pages) three times as the
user nobody through a private CUPS server: by zvtrans to the routing server,
and by zvpmon tracked by the routing daemon and in passthrough to a raw
printer (all of them test peers), answered by the real login controller with
a scripted user who signs in and picks a billing code; shows what the user
saw and what each server received beside the file's checksum.
  --gtk       the login controller draws its windows with GTK on a virtual X
              server; the picture of the filled-in sign-in window is kept in
              $build/demo-gtk/login-window.png
  -h, --help  this text
It installs what is missing (Debian 12) and builds the programs first (in
BUILD_DIR, now $build), then runs as root, through sudo when started by
another user: the private CUPS server and the switch to the user nobody need
it. It exits with 0 when every server received the file byte for byte.
ZV_E2E_KEEP=1 keeps its files: the peers' logs and the product tree with its
traces (/tmp/zv-demo-*) and the CUPS server's folder with its logs
(/tmp/zv-e2e-*). ZV_TEST_TIME_SCALE=N lets every wait last N times longer on
a slow or busy machine.
EOF
}

refuse() {
  echo "$0: $1" >&2
  exit 2
}

gtk=()
while [ $# -gt 0 ]; do
  case $1 in
  -h | --help)
    usage
    exit 0
    ;;
  --gtk) gtk=(--gtk "$build/demo-gtk") ;;
  --)
    shift
    break
    ;;
  -?*)
    echo "$0: unknown option $1" >&2
    usage >&2
    exit 2
    ;;
  *) break ;;
  esac
  shift
done
if [ $# -gt 1 ]; then
  echo "$0: one file at most" >&2
  usage >&2
  exit 2
fi
document=()
if [ $# -eq 1 ]; then
  [ -e "$1" ] || refuse "$1: no such file"
  [ -f "$1" ] || refuse "$1: not a regular file"
  [ -r "$1" ] || refuse "$1: cannot be read"
  [ -s "$1" ] || refuse "$1: the file is empty"
  document=("$(realpath -- "$1")")
fi

"$here/scripts/install-deps.sh"
# shellcheck disable=SC2086
cmake -S "$here" -B "$build" -G Ninja ${ZV_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" --target ZarvelinLoginController VNT.SecClientConfig zvtrans zvpmon

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo "--preserve-env=ZV_E2E_KEEP,ZV_TEST_TIME_SCALE")
# The demo runs itself in a network namespace of its own: the peers listen
# on the product's fixed ports.
exec "${sudo[@]}" python3 -B "$here/scripts/demo.py" "${gtk[@]}" \
  "$build/Macintosh/Client/ZarvelinLoginController/ZVLoginController/ZarvelinLoginController" \
  "$build/VNT.SecClientConfig/VNT.SecClientConfig" \
  "$build/Macintosh/Client/zvtrans/zvtrans" "$build/Unix/Sources/ZVOffice/zvpmon" "${document[@]}"
