#!/usr/bin/env bash
# Runs the checks of .clang-tidy on every source file of the libraries and
# programs (not tests, benchmarks or fuzz targets), or on the files given as
# arguments. Configures a folder of its own (BUILD_DIR, default build-tidy/)
# without unity files, so that each file has a compile command of its own;
# nothing is built (the one generated header is written at configure time).
# A file that this machine does not compile (a stand-in for a missing
# library) is checked with the command of its nearest neighbour.
# ZV_TIDY_JOBS sets the parallel runs (default: the number of processors),
# ZV_TIDY the program (default clang-tidy-22, Debian 12's newest: it skips
# the system headers' declarations when it matches, which halves its time).
# Prints the findings and fails on any.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build-tidy}

usage() {
  cat <<EOF
usage: $0 [-h | --help] [--] [FILE...]
Runs the checks of .clang-tidy on every source file of the libraries and
programs, or on the FILEs given, and fails on any finding. It configures
BUILD_DIR (now $build) without unity files and builds nothing.
Settings: ZV_TIDY_JOBS (parallel runs; default the processors), ZV_TIDY
(the program; default clang-tidy-22).
EOF
}

case ${1:-} in
-h | --help)
  usage
  exit 0
  ;;
--) shift ;;
-*)
  echo "$0: unknown option '$1' (try --help)" >&2
  exit 2
  ;;
esac
for file in "$@"; do
  if [ ! -f "$file" ]; then
    echo "$0: $file: no such file" >&2
    exit 2
  fi
done
jobs=${ZV_TIDY_JOBS:-$(nproc)}
export ZV_TIDY=${ZV_TIDY:-clang-tidy-22}
cmake -S "$here" -B "$build" -G Ninja -DZV_UNITY=OFF -DZV_BENCH=OFF >/dev/null
# The packaged programs compile the programs' files a second time with
# another product root; one command per file is enough.
# rapidjson 1.1 (Debian 12) assigns to a const member in a template body,
# which clang from 19 on rejects before any use; the files that include it
# are parsed with template bodies delayed until they are used.
mkdir -p "$build/tidy"
python3 - "$build" <<'PY'
import json, os, sys
build = sys.argv[1]
delay = " -fdelayed-template-parsing -Wno-delayed-template-parsing-in-cxx20"
def uses_rapidjson(source):
    texts = [source, os.path.splitext(source)[0] + ".h"]
    return any(os.path.exists(t) and "rapidjson/" in open(t).read() for t in texts)
commands = {entry["file"]: entry for entry in json.load(open(build + "/compile_commands.json"))}
for entry in commands.values():
    if uses_rapidjson(entry["file"]):
        entry["command"] += delay
json.dump(list(commands.values()), open(build + "/tidy/compile_commands.json", "w"))
PY
if [ $# -gt 0 ]; then
  files=$(realpath -e -- "$@")
else
  files=$(cd "$here" && find Common Macintosh Platform Unix VNT.* VOK -name '*.cpp' -printf "$here/%p\n" | sort)
fi
count=$(wc -l <<<"$files")
echo "tidy: checking $count files with $jobs parallel runs"
# One file a run, its findings printed in one piece. The compile commands
# carry g++-only warning options that clang does not know. The C++ library
# of GCC 12 calls what clang 22 marks deprecated inside its own headers; the
# builds' own -Werror still catches a deprecated call of ours.
check='out=$("$ZV_TIDY" -p "$0" --quiet --extra-arg=-Wno-unknown-warning-option \
  --extra-arg=-Wno-deprecated-declarations "$1" 2>&1) && exit 0
printf "%s\n" "$out"; exit 1'
if xargs -d '\n' -P "$jobs" -n 1 bash -c "$check" "$build/tidy" <<<"$files"; then
  echo "tidy: $count files, no findings"
else
  echo "tidy: findings above (of $count files)" >&2
  exit 1
fi
