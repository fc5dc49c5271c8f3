#pragma once
// Builds one message text from any number of parts and hands it to the logger.
// No text is built unless the logger is present and enables the severity.
// Parts are written as an output stream writes them, with nothing between them;
// a null C-text part is written as "(null)". Exceptions from the logger or the
// stream reach the caller.

#include "ILogger.h"

#include <memory>
#include <ostream>
#include <sstream>

namespace VNT::LibraryLogger {

// C texts get their own overloads so that a null pointer cannot reach the stream.
void InsertLogPart(std::ostream& stream, const char* text);
void InsertLogPart(std::ostream& stream, char* text);

template <typename Part>
void InsertLogPart(std::ostream& stream, const Part& part)
{
    stream << part;
}

template <typename First, typename... Rest>
void ConstructLogMessage(std::ostringstream& stream, const First& first, const Rest&... rest)
{
    InsertLogPart(stream, first);
    (InsertLogPart(stream, rest), ...);
}

template <typename... Parts>
void LogMessage(std::shared_ptr<ILogger> const& logger, const char* file, unsigned long line, const char* function,
                ILogger::Severity severity, const Parts&... parts)
{
    static_assert(sizeof...(Parts) > 0, "a log message needs at least one part");
    if (!logger || !logger->loggingEnabled(severity)) {
        return;
    }
    std::ostringstream stream;
    ConstructLogMessage(stream, parts...);
    logger->log(file, line, function, severity, stream.str());
}

} // namespace VNT::LibraryLogger
