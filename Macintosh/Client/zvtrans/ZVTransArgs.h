#pragma once
// What the send backend takes from its CUPS arguments: the routing server
// and printer of the device URI "zvtrans://server/printer", and whether
// the job is a printer-command job to drop. Re-entrant.
#include "CoreFoundation.h"

// The URI as UTF-8 URL text: server = its host, printer = its path with
// escapes decoded, without the leading "/" and a trailing one. Each output
// is a new string (the caller releases it) or stays null: both for a text
// that is no URL, the printer for a URL whose path is empty or "/".
void ParseURI(char const* uri, CFStringRef& server, CFStringRef& printer);

// With the preference IgnoreSuppliesLevelJob on: true when the title, as
// CUPS gave it, equals a control-job name or begins with one.
bool zvTransIsPrinterCommandJob(char const* title);
