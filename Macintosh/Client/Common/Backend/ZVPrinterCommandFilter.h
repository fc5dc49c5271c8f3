#pragma once
// The printer-command filter of both backends: printers' own utilities
// send command jobs (supplies levels, status pages) through the queue, and
// with the preference IgnoreSuppliesLevelJob on they are dropped before
// anybody is asked about them. A job is one when its title equals one of
// the control-job names or begins with one (the names file under the
// product root, else the factory names). Stateless, re-entrant.
#include <functional>
#include <string>

namespace ZVPrinterCommandFilter {

// Receives each step's trace text; the caller picks its trace.
using Note = std::function<void(std::string const&)>;

// Whether the preference IgnoreSuppliesLevelJob asks for the filter.
bool Enabled();

// Whether the title is a command job's. Each backend compares in the form
// it keeps the title in (UTF-8 bytes or wide characters), the names in the
// same form. Notes its steps from the first on.
bool Matches(std::string const& title, Note const& note);
bool Matches(std::wstring const& title, Note const& note);

} // namespace ZVPrinterCommandFilter
