#pragma once
// Collects narrow (UTF-8) text and, when destroyed, hands all of it to the
// trace facility as one record (severity 0 unless given) without a source
// location. One object belongs to one thread.
#include "CFString.h"
#include "ZVTraceTypes.h"

#include <cstdarg>
#include <string>
#include <string_view>

class zvErrorLog
{
public:
    zvErrorLog() = default;
    explicit zvErrorLog(ZVSeverity severity) : m_severity(severity) {}
    ~zvErrorLog();
    zvErrorLog(zvErrorLog const&) = delete;
    zvErrorLog& operator=(zvErrorLog const&) = delete;

    // C formatting, the whole text however long.
    void LogPrintf(char const* format, ...) __attribute__((format(printf, 2, 3)));
    void LogVPrintf(char const* format, va_list args) __attribute__((format(printf, 2, 0)));
    // CoreFoundation formatting (with %@); "NULL" when it gives no string.
    void LogCFPrintf(CFStringRef format, ...);
    // The string's text; "NULL" for a null string or a failed conversion.
    void WriteCFString(CFStringRef string);
    // The text between two lines of sixty "=".
    void LogDivider(char const* text);
    // The text as it is: never taken as a format.
    void Append(std::string_view text) { m_text.append(text); }

private:
    ZVSeverity m_severity = eZVSeverityTrace;
    std::string m_text;
};
