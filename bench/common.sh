# shellcheck shell=bash
# Sourced by the benchmarks' run.sh scripts, after they set root (the
# source tree) and build (the build folder), for what each of them does
# before it measures:
#   bench_in_private_network "$0" "$@"
#                              runs the script again in a network namespace of
#                              its own (tests/netns-run), once
#   bench_need_tools TOOL...   exits naming the package when a tool is missing
#   bench_build TARGET...      configures build for Release and builds the targets
#   bench_make_work NAME       makes the work folder (sets work) and the exit trap
#                              that stops the processes in pids and removes it
#   bench_await FILE WHAT      waits up to 20 s for a ready file, else exits
#   bench_install_keys FOLDER  puts the keys files the package ships into the
#                              product folder FOLDER, as its postinst does
# A script adds each background process it starts to pids (pids+=($!)).
# shellcheck disable=SC2034,SC2154  # work and pids are for the caller; root and build are its

# The benchmarks' peers take the product's fixed ports, so that a run never
# meets another (or the machine's own services); netns-run runs the script
# as it is where it cannot make a namespace (not root).
bench_in_private_network() {
  if [ "${ZV_BENCH_NETNS:-}" != 1 ]; then
    ZV_BENCH_NETNS=1 exec "$root/tests/netns-run" "$@"
  fi
}

bench_need_tools() {
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      echo "run.sh: $tool is missing (apt-get install $tool)" >&2
      exit 1
    fi
  done
}

bench_build() {
  local target
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  for target in "$@"; do
    cmake --build "$build" --target "$target" >/dev/null
  done
}

bench_cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}

bench_make_work() {
  work=$(mktemp -d "/tmp/zv-bench-$1-XXXXXX")
  pids=()
  trap bench_cleanup EXIT
}

bench_await() {
  for _ in $(seq 400); do [ -e "$1" ] && return 0; sleep 0.05; done
  echo "run.sh: $2 never became ready" >&2
  exit 1
}

bench_install_keys() {
  install -m 0644 "$root/packaging/ZVProtocolKeys.cfg" "$1/ZVProtocolKeys.cfg"
  install -m 0600 "$root/packaging/ZVSharedEngineKeys.cfg" "$1/ZVSharedEngineKeys.cfg"
}
