# zv_backend_queues: the names of cupsd's queues whose device URI leads to
# one of the package's backends, one a line. While cupsd does not answer
# (stopped, or not yet installed) they are read from its own list of queues,
# so that what cannot be done to them can at least be named.
zv_backend_queues() {
    if LC_ALL=C lpstat -r 2>/dev/null | grep -qx 'scheduler is running'; then
        LC_ALL=C lpstat -v 2>/dev/null | sed -n 's/^device for \(.*\): \(zvpmon\|zvtrans\):.*$/\1/p' || true
    else
        sed -n -e '/^<\(Default\)\{0,1\}Printer /{s/^<[A-Za-z]* \(.*\)>$/\1/;h;}' -e '/^DeviceURI \(zvpmon\|zvtrans\):/{x;p;}' \
            "${CUPS_SERVERROOT:-/etc/cups}/printers.conf" 2>/dev/null || true
    fi
}
