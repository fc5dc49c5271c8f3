# What the package's queues are, for prerm and postrm. Names of queues and
# classes hold no white space (lpadmin refuses it), so lists of them are
# words; the scripts turn globbing off before they split them.

# zv_cupsd_answers: whether cupsd answers its clients now.
zv_cupsd_answers() {
    LC_ALL=C lpstat -r 2>/dev/null | grep -qx 'scheduler is running'
}

# zv_backend_queues: the names of cupsd's queues whose device URI leads to
# one of the package's backends, one a line. While cupsd does not answer
# (stopped, or not yet installed) they are read from its own list of queues,
# so that what cannot be done to them can at least be named.
zv_backend_queues() {
    if zv_cupsd_answers; then
        LC_ALL=C lpstat -v 2>/dev/null | sed -n 's/^device for \(.*\): \(zvpmon\|zvtrans\):.*$/\1/p' || true
    else
        sed -n -e '/^<\(Default\)\{0,1\}Printer /{s/^<[A-Za-z]* \(.*\)>$/\1/;h;}' -e '/^DeviceURI \(zvpmon\|zvtrans\):/{x;p;}' \
            "${CUPS_SERVERROOT:-/etc/cups}/printers.conf" 2>/dev/null || true
    fi
}

# zv_class_members: "<class> <member>", a line for each member of each of
# cupsd's classes, read as zv_backend_queues reads the queues.
zv_class_members() {
    if zv_cupsd_answers; then
        LC_ALL=C lpstat -c 2>/dev/null | awk '
            /^members of class .*:$/ { class = substr($0, 18, length($0) - 18); next }
            /^\t/ && class != "" { print class, substr($0, 2) }' || true
    else
        awk '/^<(Default)?Class .*>$/ { class = $0; sub(/^<[A-Za-z]* /, "", class); sub(/>$/, "", class); next }
            /^<\/Class>/ { class = ""; next }
            /^Printer / && class != "" { print class, substr($0, 9) }' \
            "${CUPS_SERVERROOT:-/etc/cups}/classes.conf" 2>/dev/null || true
    fi
}

# zv_backend_classes <queue>...: each class that holds one of the given
# queues, a line each: its name, "only" when they are all its members or
# "also" when it has others, then those of its members as zv_list writes
# them.
zv_backend_classes() {
    zv_class_members | awk -v queues="$*" '
        BEGIN { split(queues, list, " "); for (i in list) ours[list[i]] = 1 }
        !($1 in seen) { seen[$1] = 1; order[++count] = $1 }
        $2 in ours { joined = ($1 in held) ? held[$1] ", " $2 : $2; held[$1] = joined; next }
        { others[$1] = 1 }
        END {
            for (i = 1; i <= count; i++)
                if ((class = order[i]) in held) print class, (class in others ? "also" : "only"), held[class]
        }'
}

# zv_list <name>...: the names as a sentence lists them.
zv_list() {
    printf '%s\n' "$*" | sed 's/ /, /g'
}

# zv_say <text>: one line of the package's own on stderr.
zv_say() {
    printf '%s: %s\n' "@ZV_PACKAGE_NAME@" "$*" >&2
}
