#!/usr/bin/env bash
# scripts/install-deps.sh refuses what it does not know before it asks apt
# for anything, and --help only prints: apt-get and dpkg-query here are
# stand-ins that record being called.
# Usage: install-deps-arguments.sh <source folder>
set -euo pipefail
script=$1/scripts/install-deps.sh
fake=$(mktemp -d)
trap 'rm -rf "$fake"' EXIT
for tool in apt-get dpkg-query sudo; do
  printf '#!/bin/sh\necho "%s $*" >> "%s/calls"\nexit 1\n' "$tool" "$fake" > "$fake/$tool"
  chmod +x "$fake/$tool"
done
fail() { echo "$*"; exit 1; }

for arguments in "--bogus" "--build-only extra" "build-only"; do
  status=0
  # shellcheck disable=SC2086
  PATH="$fake:$PATH" "$script" $arguments > "$fake/out" 2>&1 || status=$?
  [ "$status" = 2 ] || fail "install-deps.sh $arguments: exit status $status, not 2"
  grep -q "^Usage:" "$fake/out" || fail "install-deps.sh $arguments: no usage line"
  [ ! -e "$fake/calls" ] || fail "install-deps.sh $arguments asked apt: $(cat "$fake/calls")"
done
PATH="$fake:$PATH" "$script" --help > "$fake/out" || fail "install-deps.sh --help failed"
grep -q -- "--build-only" "$fake/out" || fail "--help does not tell of --build-only"
[ ! -e "$fake/calls" ] || fail "install-deps.sh --help asked apt: $(cat "$fake/calls")"
echo "arguments checked"
