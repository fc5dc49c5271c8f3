#!/usr/bin/env bash
# Builds the fuzz targets registered in tests/fuzz/CMakeLists.txt (clang,
# AddressSanitizer and UndefinedBehaviorSanitizer) and runs each for the
# given seconds (default 30) on a scratch copy of its seed corpus, as many at
# once as there are cores; a target without a seed corpus is an error.
# Prints the executions of each target; fails when any target finds a
# crash, a leak or a sanitizer report. Build folder: BUILD_DIR (default
# build-asan, the one sanitizer build that CI's tests use too, configured
# with the same options so that neither rebuilds the other's work).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build-asan}

usage() {
  cat <<EOF
usage: $0 [-h | --help] [SECONDS]
Builds every fuzz target of tests/fuzz (clang, AddressSanitizer and
UndefinedBehaviorSanitizer, in BUILD_DIR, now $build) and runs each for
SECONDS (a whole number, default 30) on a scratch copy of its seed corpus,
as many at once as there are processors. Prints each target's executions;
fails on any crash, leak or sanitizer report, and on a target without a
seed corpus. What a target finds stays in $build/fuzz-artifacts.
EOF
}

seconds=30
case ${1:-} in
-h | --help)
  usage
  exit 0
  ;;
'') ;;
*[!0-9]* | 0*)
  echo "$0: '$1' is not a number of seconds above 0 (try --help)" >&2
  exit 2
  ;;
*) seconds=$1 ;;
esac
if [ $# -gt 1 ]; then
  echo "$0: one argument at most, the seconds (try --help)" >&2
  exit 2
fi

"$here/scripts/install-deps.sh"

# The options of .ci/run's asan+ubsan step, which builds the tests here.
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DZV_SANITIZE=address,undefined -DZV_FUZZ=ON \
  -DZV_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug >/dev/null
# Every target tests/fuzz/CMakeLists.txt registers, each with its seed corpus.
mapfile -t targets <"$build/tests/fuzz/targets.txt"
for name in "${targets[@]}"; do
  if [ ! -d "$here/tests/fuzz/corpus/$name" ] || [ -z "$(ls -A "$here/tests/fuzz/corpus/$name")" ]; then
    echo "fuzz target $name has no seed corpus: add tests/fuzz/corpus/$name/ with at least one input" >&2
    exit 1
  fi
done
cmake --build "$build" --target "${targets[@]/#/fuzz_}"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The product paths of the targets lie in the scratch folder.
export ZV_ROOT="$scratch/root"
mkdir -p "$ZV_ROOT"
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
# What a target finds stays here: <target>-crash-..., -leak-...
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"

# Runs one target; its output goes to <target>.log, its exit status to
# <target>.status.
run() {
  local name=$1
  cp -r "$here/tests/fuzz/corpus/$name" "$scratch/$name"
  local status=0
  "$build/tests/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=60 -print_final_stats=1 \
    -artifact_prefix="$artifacts/$name-" "$scratch/$name" >"$scratch/$name.log" 2>&1 || status=$?
  echo "$status" >"$scratch/$name.status"
}

for name in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do
    wait -n || true
  done
  run "$name" &
done
wait

failed=0
for name in "${targets[@]}"; do
  executions=$(awk '/stat::number_of_executed_units/ { print $2 }' "$scratch/$name.log")
  status=$(cat "$scratch/$name.status")
  printf '%-22s %12s executions  %s\n' "$name" "${executions:-?}" "$([ "$status" = 0 ] && echo ok || echo FAILED)"
  if [ "$status" != 0 ]; then
    failed=1
    tail -n 60 "$scratch/$name.log"
    ls "$artifacts/$name"-* 2>/dev/null || true
  fi
done
exit "$failed"
