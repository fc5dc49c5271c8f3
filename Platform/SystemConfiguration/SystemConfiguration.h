#pragma once
// The SystemConfiguration stand-in: the two names of the machine that the
// client reads from the dynamic store. The store argument is accepted for
// the signatures' sake (pass null). Stateless and safe on any thread.
//
// Computer name: PRETTY_HOSTNAME of /etc/machine-info (quotes and
// backslash escapes removed) when set and not empty, else the host name.
// ZV_MACHINE_INFO_FILE, read on each call, replaces that path.
// Local host name: the host name up to its first ".".
#include "CoreFoundation.h"

typedef const struct ZVSCDynamicStore* SCDynamicStoreRef;

// A new string (the caller releases), or null when no name can be had.
// *nameEncoding (when given) receives the encoding the name came in.
CFStringRef SCDynamicStoreCopyComputerName(SCDynamicStoreRef store, CFStringEncoding* nameEncoding);
CFStringRef SCDynamicStoreCopyLocalHostName(SCDynamicStoreRef store);
