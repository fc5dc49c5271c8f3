#pragma once
// What the send backend takes from its CUPS arguments: the routing server
// and printer of the device URI "zvtrans://server/printer", and whether
// the job is a printer-command job to drop. Re-entrant.
#include "CoreFoundation.h"

enum class ZVTransURIResult
{
    Parsed,
    NotUTF8,
    NotURL,
    NoPrinter,
    HoldsNUL,
    WrongScheme,
};

// The URI as UTF-8 URL text: server = its host, printer = its path with
// escapes decoded, without the leading "/" and a trailing one. A password
// in the URI is left out before it is read, so neither output can hold a
// piece of it. Each output is a new string (the caller releases it) or
// stays null: both for a text that is no URL, the printer for a URL whose
// path is empty, "/" or does not decode, and both for a URI holding an
// escaped NUL ("%00") or whose scheme is not "zvtrans" (in any case).
// Parsed only when both are set.
ZVTransURIResult ParseURI(char const* uri, CFStringRef& server, CFStringRef& printer);

// The "ERROR:" text for a result other than Parsed.
char const* zvTransURIResultText(ZVTransURIResult result);

// With the preference IgnoreSuppliesLevelJob on: true when the title, as
// CUPS gave it, equals a control-job name or begins with one.
bool zvTransIsPrinterCommandJob(char const* title);
