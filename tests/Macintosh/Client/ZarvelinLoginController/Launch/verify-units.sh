#!/usr/bin/env bash
# The install step of the login controller into a private prefix: the
# program, the trigger's folder and the two systemd user units, which must
# name the prefix's trigger file and program and pass systemd-analyze
# verify without a word. Exits 77 (skipped) where systemd-analyze is absent.
# Usage: verify-units.sh <build folder> <product root the build is for>
set -euo pipefail
build=$1
root=${2:-}
command -v systemd-analyze >/dev/null || { echo "systemd-analyze is not installed"; exit 77; }
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" --component loginctrl >/dev/null
units=$prefix/usr/lib/systemd/user
program="$prefix/usr/lib/zarvelin/LoginController/ZarvelinLoginController"
trigger="$prefix$root/Library/Application Support/Zarvelin/login/zv_launch_loginctrl.txt"

[ -x "$program" ] || { echo "program not installed: $program"; exit 1; }
[ -d "$(dirname "$trigger")" ] || { echo "trigger folder not made"; exit 1; }
grep -qxF "PathChanged=$trigger" "$units/zarvelin-login-controller.path" ||
  { echo "path unit does not watch $trigger"; exit 1; }
grep -qxF "ExecStart=\"$program\"" "$units/zarvelin-login-controller.service" ||
  { echo "service does not start $program"; exit 1; }
grep -qF "\"ZV_ROOT=$prefix$root\"" "$units/zarvelin-login-controller.service" ||
  { echo "service does not set the product root"; exit 1; }
for line in PartOf=graphical-session.target After=graphical-session.target; do
  grep -qxF "$line" "$units/zarvelin-login-controller.service" || { echo "service lacks $line"; exit 1; }
done

# Unknown keys are only warnings for verify: any output fails the test.
output=$(systemd-analyze verify "$units/zarvelin-login-controller.path" \
  "$units/zarvelin-login-controller.service" 2>&1) || { echo "$output"; exit 1; }
[ -z "$output" ] || { echo "$output"; exit 1; }
echo "units verified"
