#!/usr/bin/env bash
# Installs with apt-get the Debian packages that are missing: by default
# what the build, the tests, the demo and CI need; with --build-only what
# building the package's five programs and the package itself needs.
# Runs as root, or through sudo.
set -euo pipefail

usage() {
  cat <<'TEXT'
Usage: scripts/install-deps.sh [--build-only | --help]
Installs the missing Debian packages with apt-get (as root, or through sudo).
  (none)        what the build, the tests, the demo and CI need
  --build-only  only what building the shipped programs and the Debian
                package needs (configure with -DZV_TESTS=OFF)
  --help        this text
TEXT
}

# The five programs and the package: compiler, build tools, the libraries
# they link, and what cpack runs to make the package.
build_only=(
  cmake ninja-build g++ pkg-config
  rapidjson-dev libxml2-dev libssl-dev zlib1g-dev libpcre2-dev uuid-dev libacl1-dev libcap-ng-dev libicu-dev
  libgtk-3-dev libayatana-appindicator3-dev
  dpkg-dev file gzip
)
# Everything else the tests, the demo, the sanitizer and fuzz builds and the
# static checks of CI use (gdb: the stacks of a child that hangs in a test;
# pkexec and polkitd, with its pkttyagent: the privileged steps run for real;
# sudo: the commands the README and the programs give run as they are written).
tool_chain=(
  clang lld libclang-rt-14-dev clang-format clang-tidy-22 ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 python3-cryptography python3-gi dbus-daemon iproute2 pkexec polkitd sudo
  cups-daemon cups-client cups cups-ipp-utils
  xvfb xauth xfonts-base fonts-dejavu-core fonts-wqy-microhei
  # The GTK suites' runs under a Wayland compositor (tests/weston-run-test).
  weston
  locales libgtk-3-common
  # GTK recommends it (symbolic icons are SVG); without it every window warns.
  librsvg2-common
  lintian devscripts fakeroot
  gdb
)

packages=("${build_only[@]}" "${tool_chain[@]}")
case $# in
  0) ;;
  1)
    case $1 in
      --build-only) packages=("${build_only[@]}") ;;
      --help | -h) usage; exit 0 ;;
      *) echo "install-deps.sh: unknown argument: $1" >&2; usage >&2; exit 2 ;;
    esac
    ;;
  *) echo "install-deps.sh: one argument at most" >&2; usage >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
# Another apt (a package test, an administrator) may hold dpkg's lock for a while.
$sudo apt-get install -y -qq -o DPkg::Lock::Timeout=600 --no-install-recommends "${missing[@]}"
