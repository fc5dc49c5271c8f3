#pragma once
// Writes the security framework client library's log into the
// application's trace file, one record per message at the mapped severity
// (errors 6, warnings 4, information 2, anything else 0). Line breaks in a
// message are written as the two characters \r and \n: messages carry
// server texts, and a server must not be able to forge trace lines. Any
// thread.
#include "ILogger.h"

class VNTLibraryLoggerToZVTraceAdapter final : public VNT::LibraryLogger::ILogger
{
public:
    // False while tracing is off or the mapped severity is below the filter.
    bool loggingEnabled(Severity severity) override;
    void log(char const* file, unsigned long line, char const* function, Severity severity,
             std::string const& message) override;
};
