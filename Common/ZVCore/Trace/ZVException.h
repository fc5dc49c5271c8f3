#pragma once
#include "ZVTraceTypes.h"

#include <string>
#include <vector>

class ZVTrace;
class ZVTraceFunction;

// An entry of an XML index: its number, then its text inline. Only the text
// is read here.
struct ZVXMLIndexItem
{
    unsigned long index;
    wchar_t text[128];
};

// The core's error object: a result code, a message number, a severity and a
// message whose "%1", "%2", ... are filled, in order, from the parts added
// with zvAddMsg. Thrown by value inside a request or thread boundary and
// caught there; not shared between threads. Adding parts or building texts
// can only fail by running out of memory (std::bad_alloc).
class ZVException
{
public:
    // Process-wide hook that may supply the text of a message number when no
    // text was given. Null unless a program sets it, before any thread
    // builds messages: it is read without a lock.
    using MessageMapper = void (*)(unsigned long messageNumber, std::wstring& message);
    static MessageMapper gErrMsgMapperProc;

    // file is UTF-8 (null: empty). The message stays empty for the hook.
    ZVException(char const* file, long line, unsigned long messageNumber, unsigned long errorCode, ZVSeverity severity);
    // The message number is errorCode too; a null message stays empty.
    ZVException(char const* file, long line, wchar_t const* message, unsigned long errorCode, ZVSeverity severity);
    // Copies everything but the trace label, which the target keeps (a new
    // copy starts without one).
    ZVException(ZVException const& other);
    ZVException& operator=(ZVException const& other);

    // Four records (file, line, error code, message) at the exception's
    // severity, each "[prefix] " + label + field; the label becomes
    // "ZVException" when still empty. Return the trace given.
    virtual ZVTrace& zvTrace(ZVTrace& trace, std::wstring const& prefix);
    // The same without the bracketed prefix, each record carrying the
    // tracer's function.
    virtual ZVTraceFunction& zvTrace(ZVTraceFunction& tracer);

    // Each appends the next message part; null pointers append nothing.
    void zvAddMsg(char const* utf8);
    void zvAddMsg(std::string const& utf8);
    void zvAddMsg(wchar_t const* text);
    void zvAddMsg(std::wstring const& text);
    void zvAddMsg(int value);
    void zvAddMsg(long value); // below -65536 as "0x" and 16 upper-case hex digits
    void zvAddMsg(long long value);
    void zvAddMsg(unsigned long value);
    void zvAddMsg(unsigned long long value);
    void zvAddMsg(ZVXMLIndexItem const& item);
    void zvAddMsg(double value); // three decimals

    // Builds the message first when it is empty.
    std::wstring& zvGetErrorMessage();
    // Lets the hook fill an empty message, then replaces "%1", "%2", ... by
    // the parts and drops them; with no message the parts stay.
    void zvConstructErrorMessage();

    std::wstring const& zvGetFile() const { return m_file; }
    long zvGetLine() const { return m_line; }
    unsigned long zvGetMessageNumber() const { return m_messageNumber; }
    unsigned long zvGetErrorCode() const { return m_errorCode; }
    ZVSeverity zvGetSeverity() const { return m_severity; }

    // The message "context: text" (": " only after a non-empty context, the
    // text only when not null) of the context throw functions below.
    static ZVException withContext(char const* file, long line, std::wstring const& context, wchar_t const* text,
                                   unsigned long errorCode, ZVSeverity severity);

private:
    void traceRecords(ZVTrace& trace, std::wstring const& head, bool withFunction);
    std::wstring fieldText(int field);

    std::wstring m_file;
    long m_line;
    unsigned long m_messageNumber;
    unsigned long m_errorCode;
    ZVSeverity m_severity;
    std::wstring m_traceLabel;
    std::wstring m_message;
    std::vector<std::wstring> m_parts;
};

// Throw functions: file and line are those of the throwing statement; each
// throws a copy of the exception it built and never returns.

// The message is left for the hook to supply when it is first read.
template <typename T>
[[noreturn]] void ThrowErrorMsg_fn(char const* file, long line, unsigned long messageNumber, unsigned long errorCode,
                                   ZVSeverity severity, T const& value)
{
    ZVException error(file, line, messageNumber, errorCode, severity);
    error.zvAddMsg(value);
    throw ZVException(error);
}

template <typename T1, typename T2>
[[noreturn]] void ThrowErrorMsg2_fn(char const* file, long line, unsigned long messageNumber, unsigned long errorCode,
                                    ZVSeverity severity, T1 const& value1, T2 const& value2)
{
    ZVException error(file, line, messageNumber, errorCode, severity);
    error.zvAddMsg(value1);
    error.zvAddMsg(value2);
    throw ZVException(error);
}

[[noreturn]] void ThrowEx2_fn(char const* file, long line, std::wstring const& context, wchar_t const* text,
                              unsigned long errorCode, ZVSeverity severity);

// The message is built (placeholders filled) before the throw.
template <typename T1, typename T2>
[[noreturn]] void ThrowEx2Msg2_fn(char const* file, long line, std::wstring const& context, wchar_t const* text,
                                  unsigned long errorCode, ZVSeverity severity, T1 const& value1, T2 const& value2)
{
    ZVException error = ZVException::withContext(file, line, context, text, errorCode, severity);
    error.zvAddMsg(value1);
    error.zvAddMsg(value2);
    error.zvConstructErrorMessage();
    throw ZVException(error);
}

template <typename T1, typename T2, typename T3>
[[noreturn]] void ThrowEx2Msg3_fn(char const* file, long line, std::wstring const& context, wchar_t const* text,
                                  unsigned long errorCode, ZVSeverity severity, T1 const& value1, T2 const& value2,
                                  T3 const& value3)
{
    ZVException error = ZVException::withContext(file, line, context, text, errorCode, severity);
    error.zvAddMsg(value1);
    error.zvAddMsg(value2);
    error.zvAddMsg(value3);
    error.zvConstructErrorMessage();
    throw ZVException(error);
}
