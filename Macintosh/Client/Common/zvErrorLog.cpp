/*
 * Collects formatted narrow text in m_text through the printf-style, CoreFoundation, divider and
 * append methods, and writes nothing until the object is destroyed. Each call adds to what earlier
 * calls left, in call order. The destructor then sends the whole text as one record at the stored
 * severity. It converts the text to wide form only when the trace is active.
 */
#include "zvErrorLog.h"

#include "ZVStringConv.h"
#include "ZVTrace.h"
#include "zvCFRef.h"

#include <cstdarg>
#include <cstdio>
#include <memory>

// Text that stays empty, never written or only given zero-length pieces, produces no record at
// all.
zvErrorLog::~zvErrorLog()
{
    if (m_text.empty())
        return;
    try {
        ZVTrace trace(true);
        trace << m_severity;
        // Tested first so that no text is converted for a record not written.
        if (trace.isTracing())
            trace.log(A2Wstring(m_text));
    } catch (...) {
        // Ignored: a destructor must not throw; the record is lost.
    }
}

void zvErrorLog::LogPrintf(char const* format, ...)
{
    va_list args;
    va_start(args, format);
    LogVPrintf(format, args);
    va_end(args);
}

void zvErrorLog::LogVPrintf(char const* format, va_list args)
{
    // Measured first, then formatted in place, so that no record is cut.
    va_list again;
    // The measuring call consumes args, so the second vsnprintf needs its own copy; both lists are
    // ended before returning.
    va_copy(again, args);
    int const length = std::vsnprintf(nullptr, 0, format, args);
    // A negative result (a bad format) or a zero length appends nothing.
    if (length > 0) {
        std::size_t const start = m_text.size();
        // There is one extra byte for the NUL that vsnprintf writes. For example, 5 characters
        // after 10 existing: the text is resized to 16, the characters go into bytes 10..14 with
        // the NUL at 15, and it is cut back to 15.
        m_text.resize(start + static_cast<std::size_t>(length) + 1);
        std::vsnprintf(m_text.data() + start, static_cast<std::size_t>(length) + 1, format, again);
        m_text.resize(start + static_cast<std::size_t>(length));
    }
    va_end(again);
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
    // This is the fast path, a pointer into the string's own storage in the system encoding. When
    // it is null, the string is copied out below.
    if (char const* direct = CFStringGetCStringPtr(string, encoding)) {
        m_text.append(direct);
        return;
    }
    // The +1 leaves room for the NUL, beyond the encoding's worst-case size for the string's
    // length.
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
