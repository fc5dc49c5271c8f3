/*
 * Turns the library's log calls into trace records. traceSeverity maps the severity,
 * withLineBreaksEscaped keeps each message on one line, and loggingEnabled applies the same
 * severity check that log relies on.
 */
#include "VNTLibraryLoggerToZVTraceAdapter.h"

#include "ZVStringConv.h"
#include "ZVTrace.h"

namespace {

ZVSeverity traceSeverity(VNT::LibraryLogger::ILogger::Severity severity)
{
    switch (severity) {
    case VNT::LibraryLogger::ILogger::Error:
        return eZVSeverityError;
    case VNT::LibraryLogger::ILogger::Warning:
        return eZVSeverityWarning;
    case VNT::LibraryLogger::ILogger::Info:
        return eZVSeverityInfo;
    // Any other library severity falls to 0, the most verbose, so it is written only under filter
    // 0.
    default:
        return eZVSeverityTrace;
    }
}

// One message stays one trace line, whatever a server put into it.
std::string withLineBreaksEscaped(std::string const& message)
{
    std::string escaped;
    // The message size is a lower bound, since each line break grows by one character.
    escaped.reserve(message.size());
    for (char const c : message) {
        if (c == '\r')
            escaped += "\\r";
        else if (c == '\n')
            escaped += "\\n";
        else
            escaped += c;
    }
    return escaped;
}

} // namespace

bool VNTLibraryLoggerToZVTraceAdapter::loggingEnabled(Severity severity)
{
    // A probe record made with enabled true: once its severity is set, isTracing tells whether a
    // record at that severity would be written.
    ZVTrace probe(true);
    probe << traceSeverity(severity);
    return probe.isTracing();
}

void VNTLibraryLoggerToZVTraceAdapter::log(char const* file, unsigned long line, char const* function,
                                           Severity severity, std::string const& message)
{
    // An empty message makes no record at all.
    if (message.empty())
        return;
    ZVTrace record(VNT::Logging::SourceCodeLocation(file, function, static_cast<int>(line)));
    record << traceSeverity(severity);
    // Escaping and wide conversion run only for records that will be written.
    if (record.isTracing())
        record << A2Wstring(withLineBreaksEscaped(message));
    record.log();
}
