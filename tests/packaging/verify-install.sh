#!/usr/bin/env bash
# A full install (every component) into a scratch prefix: each program in
# its place with the mode it must run with, the desktop entry, icon and
# policy of the set-up utility, the systemd user units, the resources under
# usr/share and the product tree with the modes its folders and keys files
# need.
# Usage: verify-install.sh <build folder> <product root the build is for>
set -euo pipefail
build=$1
root=${2:-}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
tree="$prefix$root/Library/Application Support/Zarvelin"
fail() { echo "$*"; exit 1; }

while read -r mode path; do
  [ -f "$prefix/$path" ] || fail "not installed: $path"
  actual=$(stat -c %a "$prefix/$path")
  [ "$actual" = "$mode" ] || fail "$path: mode $actual, not $mode"
done <<'LIST'
744 usr/lib/cups/backend/zvpmon
744 usr/lib/cups/backend/zvtrans
755 usr/lib/zarvelin/LoginController/ZarvelinLoginController
755 usr/lib/zarvelin/PrinterUtility/ZarvelinPrinterUtility
755 usr/lib/zarvelin/PrinterUtility/ZarvelinSetupHelper
755 usr/sbin/VNT.SecClientConfig
644 usr/share/applications/zarvelin-printer-utility.desktop
644 usr/share/applications/zarvelin-login-controller.desktop
644 usr/share/icons/hicolor/scalable/apps/zarvelin-printer-utility.svg
644 usr/share/polkit-1/actions/org.zarvelin.setup-helper.policy
644 usr/lib/systemd/user/zarvelin-login-controller.path
644 usr/lib/systemd/user/zarvelin-login-controller.service
LIST
# Every user starts the utility: its command is on an ordinary user's PATH.
[ "$(readlink "$prefix/usr/bin/ZarvelinPrinterUtility")" = ../lib/zarvelin/PrinterUtility/ZarvelinPrinterUtility ] ||
  fail "usr/bin/ZarvelinPrinterUtility does not lead to the utility"
[ -f "$tree/PrinterUtility/Generic.ppd" ] || fail "the generic PPD is missing"
for folder in login VOK; do
  [ -d "$tree/$folder" ] || fail "product folder missing: $folder"
done
while read -r mode path; do
  [ "$(stat -c %a "$tree/$path")" = "$mode" ] || fail "$path: mode $(stat -c %a "$tree/$path"), not $mode"
done <<'LIST'
2775 login
664 login/zv_launch_loginctrl.txt
644 ZVProtocolKeys.cfg
600 ZVSharedEngineKeys.cfg
LIST
# Each user's caches live in his own home: nothing installed is a folder
# that every user may write.
shared=$(find "$prefix" -type d -perm -0002 -print)
[ -z "$shared" ] || fail "folders every user may write: $shared"
for app in LoginController PrinterUtility; do
  [ -f "$prefix/usr/lib/zarvelin/$app/Resources/en.lproj/ZVLoginCtrl.strings" ] ||
    fail "$app does not reach its string tables through usr/lib/zarvelin/$app/Resources"
  [ -L "$prefix/usr/lib/zarvelin/$app/Resources" ] || fail "$app's resources are not under usr/share"
done
# The desktop groups the utility's windows under its entry by their class,
# which GTK takes from the program's name.
desktop="$prefix/usr/share/applications/zarvelin-printer-utility.desktop"
grep -qx "StartupWMClass=$(basename "$(sed -n 's/^Exec=//p' "$desktop")")" "$desktop" ||
  fail "StartupWMClass does not match the utility's window class"
# The utility runs as its user: the desktop starts it without pkexec, and
# the policy lets pkexec run only the setup helper installed beside it.
grep -qx "Exec=/usr/bin/ZarvelinPrinterUtility" "$desktop" || fail "the desktop entry does not start the utility as its user"
grep -q "<annotate key=\"org.freedesktop.policykit.exec.path\">/usr/lib/zarvelin/PrinterUtility/ZarvelinSetupHelper</annotate>" \
  "$prefix/usr/share/polkit-1/actions/org.zarvelin.setup-helper.policy" || fail "the policy does not name the setup helper"
grep -qx "Exec=/usr/lib/zarvelin/LoginController/ZarvelinLoginController" \
  "$prefix/usr/share/applications/zarvelin-login-controller.desktop" ||
  fail "the controller's desktop entry does not start the installed controller"
if command -v desktop-file-validate >/dev/null; then
  for entry in zarvelin-printer-utility zarvelin-login-controller; do
    desktop-file-validate "$prefix/usr/share/applications/$entry.desktop"
  done
fi
echo "install verified"
