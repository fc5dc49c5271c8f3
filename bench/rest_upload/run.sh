#!/usr/bin/env bash
# The REST job submitter's content upload beside curl's, both sending the
# same job (metadata, pieces of 262144 bytes at increasing offsets, the end
# mark, after the printer registration and the tracking-mode request) over
# TLS on one connection to the same C sink on the daemon's port, measured
# in the same run. Prints min, median and max of each side's process time
# and the ratio of the medians, through bench/report.py, and the
# submitter's peak RSS for a 16 MiB and a 256 MiB job.
# usage: bench/rest_upload/run.sh [RUNS]   (default 7)
# ZV_BENCH_MIB: the job's size in MiB (default 256). BUILD_DIR: the build
# folder (default build-bench, configured for Release). The sink takes the
# daemon's fixed port, so as root the whole run is in a private network
# namespace (tests/netns-run). curl and openssl (the command) are needed
# here only; CI runs no benchmark.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=bench/common.sh
. "$root/bench/common.sh"
bench_in_private_network "$0" "$@"
runs=${1:-7}
mib=${ZV_BENCH_MIB:-256}
port=2938
piece=262144
build=${BUILD_DIR:-$root/build-bench}
bench_need_tools curl openssl

bench_build rest_upload_client
client=$build/bench/rest_upload_client

bench_make_work rest

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 -subj /CN=localhost \
  -addext subjectAltName=IP:127.0.0.1 -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
cc -O2 -Wall -Wextra -Werror -o "$work/sink" "$here/sink.c" -lssl -lcrypto
"$work/sink" "$work/cert.pem" "$work/key.pem" "$work/sink.ready" "$port" &
pids+=($!)
bench_await "$work/sink.ready" "the sink"

# curl's side: the same requests with the same bodies, one operation each
# in one config, so that they share one connection. The piece holds the
# bytes the client sends for every piece (i % 251).
python3 - "$work" "$port" "$mib" "$piece" <<'PY'
import json, sys
work, port, mib, piece = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
with open(f"{work}/piece.bin", "wb") as f:
    f.write(bytes(i % 251 for i in range(piece)))
open(f"{work}/empty.bin", "wb").close()
with open(f"{work}/printer.json", "w") as f:
    f.write('{"ServerName":"bench-host","Name":"bench","PortName":"bench","URI":"ipp://127.0.0.1/bench"}')
with open(f"{work}/metadata.json", "w") as f:
    f.write(json.dumps({"documentname": "bench.pdf", "guid": "00000000-0000-0000-0000-000000000001",
                        "portname": "bench", "printername": "bench", "printeruri": "ipp://127.0.0.1/bench",
                        "printserver": "bench-host", "spoolerid": 1, "submittingclientname": "bench-host",
                        "user": "bench"}, separators=(",", ":")))
base = f"https://127.0.0.1:{port}"
content = f"{base}/api/documents/00000000-0000-0000-0000-000000000001/content/1.0"
ops = [
    (f"{base}/inputqueue", ['request = "POST"', f'data-binary = "@{work}/printer.json"',
                            'header = "Content-Type: application/json"']),
    (f"{base}/inputqueue/1", []),
    (f"{base}/api/documents/00000000-0000-0000-0000-000000000001/metadata/1.0",
     [f'upload-file = "{work}/metadata.json"', 'header = "Content-Type: application/json"']),
]
pieces = mib * 1024 * 1024 // piece
ops += [(f"{content}?offset={i * piece}", [f'upload-file = "{work}/piece.bin"']) for i in range(pieces)]
ops.append((f"{content}?offset={pieces * piece}&EOF", [f'upload-file = "{work}/empty.bin"']))
with open(f"{work}/curl.cfg", "w") as f:
    f.write("\nnext\n".join("\n".join([f'url = "{url}"', "insecure", 'output = "/dev/null"', 'header = "Expect:"']
                                       + extra) for url, extra in ops) + "\n")
PY

now() { date +%s%N; }
run_side() {
  local side=$1 start end
  start=$(now)
  if [ "$side" = submitter ]; then
    "$client" "$mib" >/dev/null
  else
    curl -s -S -f -K "$work/curl.cfg"
  fi
  end=$(now)
  echo "$side upload $((end - start))e-9" >>"$work/times"
}

# Interleaved, so that the machine's load drifts over both alike.
for _ in $(seq "$runs"); do
  run_side submitter
  run_side curl
done
echo "REST upload: ${mib} MiB job in pieces of $piece bytes over TLS, $runs runs each"
python3 "$root/bench/report.py" "$work/times" --compare upload submitter curl - "REST upload: submitter / curl"
for size in 16 256; do
  echo "  submitter peak RSS, ${size} MiB job: $("$client" "$size") KiB"
done
