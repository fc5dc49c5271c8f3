/*
 * Holds an error's source file, line, message number, error code and severity, plus either a ready
 * message or parts to fill into one. zvAddMsg appends parts as wide text. The first
 * zvGetErrorMessage builds the message: it asks the global mapper for the text of the message
 * number, then replaces %1, %2 and so on with the parts in order. The trace methods write four
 * records at the exception's severity: file, line, error code and message.
 */
#include "ZVException.h"

#include "ZVStringConv.h"
#include "ZVStringUtil.h"
#include "ZVTraceFunction.h"

#include <algorithm>
#include <cwchar>
#include <iterator>

// Null until set. Without a mapper, an exception built from a message number keeps an empty
// message, and its parts are never used.
ZVException::MessageMapper ZVException::gErrMsgMapperProc = nullptr;

ZVException::ZVException(char const* file, long line, unsigned long messageNumber, unsigned long errorCode,
                         ZVSeverity severity)
    : m_file(A2Wstring(file)), m_line(line), m_messageNumber(messageNumber), m_errorCode(errorCode),
      m_severity(severity)
{
}

// Here the message number takes the error code. A null message becomes empty, which leaves the
// mapper to build one later from that number.
ZVException::ZVException(char const* file, long line, wchar_t const* message, unsigned long errorCode,
                         ZVSeverity severity)
    : m_file(A2Wstring(file)), m_line(line), m_messageNumber(errorCode), m_errorCode(errorCode), m_severity(severity),
      m_message(message != nullptr ? message : L"")
{
}

ZVException::ZVException(ZVException const& other)
    : m_file(other.m_file), m_line(other.m_line), m_messageNumber(other.m_messageNumber),
      m_errorCode(other.m_errorCode), m_severity(other.m_severity), m_message(other.m_message), m_parts(other.m_parts)
{
}

ZVException& ZVException::operator=(ZVException const& other)
{
    if (this == &other)
        return *this;
    m_file = other.m_file;
    m_line = other.m_line;
    m_messageNumber = other.m_messageNumber;
    m_errorCode = other.m_errorCode;
    m_severity = other.m_severity;
    m_message = other.m_message;
    m_parts = other.m_parts;
    return *this;
}

// Context and text are joined with ": " only when the context is non-empty. For example, L"open"
// and L"denied" give L"open: denied", while an empty context gives just L"denied".
ZVException ZVException::withContext(char const* file, long line, std::wstring const& context, wchar_t const* text,
                                     unsigned long errorCode, ZVSeverity severity)
{
    std::wstring message = context;
    if (!context.empty())
        message += L": ";
    if (text != nullptr)
        message += text;
    return ZVException(file, line, message.c_str(), errorCode, severity);
}

void ThrowEx2_fn(char const* file, long line, std::wstring const& context, wchar_t const* text, unsigned long errorCode,
                 ZVSeverity severity)
{
    throw ZVException(ZVException::withContext(file, line, context, text, errorCode, severity));
}

void ZVException::zvAddMsg(char const* utf8)
{
    if (utf8 != nullptr)
        m_parts.push_back(A2Wstring(utf8));
}

void ZVException::zvAddMsg(std::string const& utf8)
{
    m_parts.push_back(A2Wstring(utf8));
}

void ZVException::zvAddMsg(wchar_t const* text)
{
    if (text != nullptr)
        m_parts.emplace_back(text);
}

void ZVException::zvAddMsg(std::wstring const& text)
{
    m_parts.push_back(text);
}

void ZVException::zvAddMsg(int value)
{
    m_parts.push_back(std::to_wstring(value));
}

void ZVException::zvAddMsg(long value)
{
    // Large negative values are usually status words: their bit pattern says more.
    if (value >= -65536) {
        m_parts.push_back(std::to_wstring(value));
        return;
    }
    // Values below -65536 print as their unsigned bit pattern in hex. For example, -65537 becomes
    // 0xFFFEFFFF with a 32-bit long and 0xFFFFFFFFFFFEFFFF with a 64-bit one.
    wchar_t text[24];
    std::swprintf(text, sizeof text / sizeof text[0], L"0x%lX", static_cast<unsigned long>(value));
    m_parts.emplace_back(text);
}

void ZVException::zvAddMsg(long long value)
{
    m_parts.push_back(std::to_wstring(value));
}

void ZVException::zvAddMsg(unsigned long value)
{
    m_parts.push_back(std::to_wstring(value));
}

void ZVException::zvAddMsg(unsigned long long value)
{
    m_parts.push_back(std::to_wstring(value));
}

void ZVException::zvAddMsg(ZVXMLIndexItem const& item)
{
    // A record without its terminating 0 ends at the end of its array.
    m_parts.emplace_back(std::begin(item.text), std::find(std::begin(item.text), std::end(item.text), L'\0'));
}

void ZVException::zvAddMsg(double value)
{
    // Room for the largest double written out in full (309 digits).
    wchar_t text[330];
    std::swprintf(text, sizeof text / sizeof text[0], L"%.3f", value);
    m_parts.emplace_back(text);
}

std::wstring& ZVException::zvGetErrorMessage()
{
    if (m_message.empty())
        zvConstructErrorMessage();
    return m_message;
}

void ZVException::zvConstructErrorMessage()
{
    // The mapper is asked only while no message exists, so it never replaces a message given at
    // construction or built earlier.
    if (gErrMsgMapperProc != nullptr && m_message.empty())
        gErrMsgMapperProc(m_messageNumber, m_message);
    // Parts wait until a message exists to take them. Once placed they are cleared, so a second
    // call cannot apply them again.
    if (m_parts.empty() || m_message.empty())
        return;
    // Part i fills %(i+1): parts L"a" and L"b" turn L"%1 of %2" into L"a of b".
    for (std::size_t i = 0; i < m_parts.size(); ++i)
        zvReplaceSubstr(m_message, L"%" + std::to_wstring(i + 1), m_parts[i]);
    m_parts.clear();
}

ZVTrace& ZVException::zvTrace(ZVTrace& trace, std::wstring const& prefix)
{
    if (m_traceLabel.empty())
        m_traceLabel = L"ZVException";
    traceRecords(trace, L"[" + prefix + L"] " + m_traceLabel, false);
    return trace;
}

ZVTraceFunction& ZVException::zvTrace(ZVTraceFunction& tracer)
{
    if (m_traceLabel.empty())
        m_traceLabel = L"ZVException";
    traceRecords(tracer, m_traceLabel, true);
    return tracer;
}

void ZVException::traceRecords(ZVTrace& trace, std::wstring const& head, bool withFunction)
{
    static wchar_t const* const fieldNames[] = {L".File: ", L".Line: ", L".ErrorCode: ", L".Message: "};
    // Each field is its own record, and a function tracer gets its function name again before each
    // one. The text is built only while tracing, but log runs every time.
    for (int field = 0; field < 4; ++field) {
        if (withFunction)
            trace.funcname();
        trace << m_severity;
        if (trace.isTracing())
            trace << head << fieldNames[field] << fieldText(field);
        trace.log();
    }
}

std::wstring ZVException::fieldText(int field)
{
    switch (field) {
    case 0:
        return m_file;
    case 1:
        return std::to_wstring(m_line);
    case 2:
        return std::to_wstring(m_errorCode);
    default:
        return zvGetErrorMessage();
    }
}
