#!/usr/bin/env bash
# Installs with apt-get the Debian packages that the build, the tests and the
# demo need and that are missing. Runs as root, or through sudo.
set -euo pipefail
packages=(
  cmake ninja-build g++ clang lld libclang-rt-14-dev clang-format clang-tidy-22 pkg-config ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  rapidjson-dev libxml2-dev libssl-dev zlib1g-dev libpcre2-dev uuid-dev libacl1-dev libcap-ng-dev
  python3 python3-cryptography python3-gi dbus-daemon iproute2
  cups-daemon cups-client cups cups-ipp-utils
  libgtk-3-dev libayatana-appindicator3-dev xvfb xauth xfonts-base fonts-dejavu-core fonts-wqy-microhei
  locales libgtk-3-common
  lintian dpkg-dev devscripts fakeroot file gzip
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
