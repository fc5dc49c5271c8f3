#include "zvErrorLog.h"

#include "ZVStringConv.h"
#include "ZVTrace.h"
#include "zvCFRef.h"

#include <cstdarg>
#include <cstdio>
#include <memory>

zvErrorLog::~zvErrorLog()
{
    if (m_text.empty())
        return;
    try {
        ZVTrace trace(true);
        trace << m_severity;
        if (trace.isTracing())
            trace << A2Wstring(m_text);
        trace.log();
    } catch (...) {
        // Ignored: a destructor must not throw; the record is lost.
    }
}

void zvErrorLog::LogPrintf(char const* format, ...)
{
    char buffer[1024];
    va_list args;
    va_start(args, format);
    int const written = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (written > 0)
        m_text.append(buffer);
}

void zvErrorLog::LogCFPrintf(CFStringRef format, ...)
{
    va_list args;
    va_start(args, format);
    zvCFRef const text(zvCFAssume,
                       format ? CFStringCreateWithFormatAndArguments(nullptr, nullptr, format, args) : nullptr);
    va_end(args);
    if (!text) {
        m_text.append("NULL");
        return;
    }
    WriteCFString(text.get());
}

void zvErrorLog::WriteCFString(CFStringRef string)
{
    if (string == nullptr) {
        m_text.append("NULL");
        return;
    }
    CFStringEncoding const encoding = CFStringGetSystemEncoding();
    if (char const* direct = CFStringGetCStringPtr(string, encoding)) {
        m_text.append(direct);
        return;
    }
    CFIndex const size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(string), encoding) + 1;
    auto buffer = std::make_unique<char[]>(static_cast<std::size_t>(size));
    if (CFStringGetCString(string, buffer.get(), size, encoding))
        m_text.append(buffer.get());
    else
        m_text.append("NULL");
}

void zvErrorLog::LogDivider(char const* text)
{
    std::string const line(60, '=');
    m_text.append("\n")
        .append(line)
        .append("\n\n")
        .append(text ? text : "NULL")
        .append("\n")
        .append(line)
        .append("\n\n");
}
