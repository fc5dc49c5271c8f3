// What both backends take from their command line beyond CUPS's six or seven
// job arguments.
#pragma once

#include <string_view>

// The queue's device URI: CUPS puts it whole in DEVICE_URI and may put a
// copy without its user information in argv[0], as it does for its own
// backends; the environment wins when set.
char const* zvDeviceURI(char const* argv0);

// The text for "--help" on stdout: the CUPS arguments and the device URI's
// form, `uriForm` (e.g. "zvtrans://<server>/<printer>"). Returns 0, the exit
// status.
int zvWriteBackendHelp(std::string_view program, std::string_view uriForm);
