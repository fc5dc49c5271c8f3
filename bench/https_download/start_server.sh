# shellcheck shell=bash
# Sourced by the HTTPS benchmarks' run.sh scripts: start_https_server WORK
# BYTES makes a one-day self-signed certificate for 127.0.0.1
# (WORK/cert.pem, WORK/key.pem), builds server.c with cc -O2 and starts it
# serving BYTES as its fixed body. Adds it to pids (bench/common.sh stops
# it) and sets server_port; exits when the server never becomes ready.
# shellcheck disable=SC2034  # server_port is for the caller
start_https_server() {
  local work=$1 bytes=$2
  local source
  source=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/server.c
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 -subj /CN=localhost \
    -addext subjectAltName=IP:127.0.0.1 -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
  cc -O2 -Wall -Wextra -Werror -o "$work/server" "$source" -lssl -lcrypto
  "$work/server" "$work/cert.pem" "$work/key.pem" "$work/server.ready" "$bytes" &
  pids+=($!)
  bench_await "$work/server.ready" "the server"
  server_port=$(cat "$work/server.ready")
}
