# shellcheck shell=bash
# Sourced by the HTTPS benchmarks' run.sh scripts: start_https_server WORK
# BYTES makes a one-day self-signed certificate for 127.0.0.1
# (WORK/cert.pem, WORK/key.pem), builds server.c with cc -O2 and starts it
# serving BYTES as its fixed body. Sets server_pid (the caller's clean-up
# kills it) and server_port; exits when the server never becomes ready.
# shellcheck disable=SC2034  # server_pid and server_port are for the caller
start_https_server() {
  local work=$1 bytes=$2
  local source
  source=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/server.c
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 -subj /CN=localhost \
    -addext subjectAltName=IP:127.0.0.1 -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
  cc -O2 -Wall -Wextra -Werror -o "$work/server" "$source" -lssl -lcrypto
  "$work/server" "$work/cert.pem" "$work/key.pem" "$work/server.ready" "$bytes" &
  server_pid=$!
  for _ in $(seq 200); do [ -e "$work/server.ready" ] && break; sleep 0.05; done
  [ -e "$work/server.ready" ] || { echo "run.sh: the server never became ready" >&2; exit 1; }
  server_port=$(cat "$work/server.ready")
}
