#pragma once
// The user's language preferences, from the POSIX locale environment.
#include "CFArray.h"

// Language tags ("de-DE", "fr") in order of preference: the entries of
// LANGUAGE (a colon-separated list), then the first of LC_ALL, LC_MESSAGES
// and LANG that is set; encodings and modifiers (".UTF-8", "@euro") are
// dropped, "_" becomes "-", "C" and "POSIX" name no language. The caller
// releases the array.
CFArrayRef CFLocaleCopyPreferredLanguages();
