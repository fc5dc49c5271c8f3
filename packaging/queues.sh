# zv_backend_queues: the names of cupsd's queues whose device URI leads to
# one of the package's backends, one a line; nothing when cupsd does not
# answer (it may be stopped, or not yet installed).
zv_backend_queues() {
    LC_ALL=C lpstat -v 2>/dev/null | sed -n 's/^device for \(.*\): \(zvpmon\|zvtrans\):.*$/\1/p' || true
}
