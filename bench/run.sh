#!/usr/bin/env bash
# Builds and runs every benchmark; each prints its own comparison, measured
# in the same run, and this script ends with one table of every ratio beside
# its goal (the lines the benchmarks print through bench/report.py).
# BUILD_DIR: the build folder (default build-bench, configured for Release).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build-bench}

case ${1:-} in
-h | --help)
  cat <<EOF
usage: $0 [-h | --help]
Builds every benchmark (Release, in BUILD_DIR, now $build), runs each beside
its comparison, measured in the same run, and ends with one table of every
ratio beside its goal. It takes no other arguments.
EOF
  exit 0
  ;;
'') ;;
*)
  echo "$0: unknown argument '$1' (try --help)" >&2
  exit 2
  ;;
esac
export BUILD_DIR=$build
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target zv_bench
out=$(mktemp -d /tmp/zv-bench-XXXXXX)
trap 'rm -rf "$out"' EXIT

# Shows a benchmark's output as it runs and keeps its ratio lines.
run() {
  echo "== $1"
  shift
  "$@" | tee "$out/last"
  grep $'^RATIO\t' "$out/last" >>"$out/ratios" || true
}

for b in "$build"/bench/bench_*; do
  [ -x "$b" ] || continue
  # A client that the download comparison below drives, not a benchmark.
  [ "$(basename "$b")" != bench_http_get ] || continue
  run "$(basename "$b")" python3 "$here/bench/gbench_compare.py" "$b"
done
run inflate_compare "$here/bench/inflate_compare.sh"
for script in zvtrans_hotpath http_download https_download rest_upload https_client gateway passthrough pipe_server queue_policy notes_startup; do
  run "$script" "$here/bench/$script/run.sh"
done

echo "== every ratio beside its goal"
python3 - "$out/ratios" <<'PY'
import sys
rows = [line.rstrip("\n").split("\t")[1:] for line in open(sys.argv[1], encoding="utf-8")]
width = max(len(row) for row, _, _ in rows)
for row, value, goal in rows:
    verdict = "-" if goal == "-" else ("met" if float(value) <= float(goal) else "MISSED")
    print(f"  {row:{width}s}  {value:>7s}  goal {goal:>5s}  {verdict}")
PY
