/*
 * Implements one trace record. Until a record needs more, it holds only flags; it then makes a
 * Detail that gathers streamed text in a wide string stream and sends it to the shared logger
 * client as one line. An exception recorded during the traced scope is written by the destructor
 * ahead of any leftover text. The writing paths swallow every exception so that tracing cannot
 * disturb the traced code.
 */
#include "ZVTrace.h"

#include "ZVStringConv.h"

struct ZVTrace::Detail
{
    bool stdException = false;
    std::wstring exceptionText;
    bool unkException = false;
    std::wstring wideFunction;
    std::shared_ptr<VNT::Logging::ILoggerClient> client;
    std::string file;
    std::string function;
    int line = 0;
    std::unique_ptr<std::wostringstream> text; // made on the first piece streamed
};

// Defined here, where Detail is complete, so the header can hold a unique_ptr to the incomplete
// type.
void ZVTrace::DetailDeleter::operator()(Detail* detail) const noexcept
{
    delete detail;
}

// A located record makes its Detail at once to keep file, function and line.
ZVTrace::ZVTrace(VNT::Logging::SourceCodeLocation const& location) : m_enabled(true)
{
    Detail& d = detail();
    d.file = location.file;
    d.function = location.function;
    d.line = location.line;
}

ZVTrace::ZVTrace(bool enabled, std::wstring const& functionName) : m_enabled(enabled)
{
    detail().wideFunction = functionName;
}

// Every path that needs names, text or the client comes through here. A record that only tests its
// flags never allocates.
ZVTrace::Detail& ZVTrace::detail()
{
    if (!m_detail)
        m_detail.reset(new Detail);
    return *m_detail;
}

bool ZVTrace::exceptionRecorded() const
{
    // Without a Detail, no exception can have been recorded.
    return m_detail && (m_detail->stdException || m_detail->unkException);
}

void ZVTrace::funcname()
{
    // Fills the narrow function only once a client exists and when it is still empty, converting
    // from the wide name.
    if (m_detail && m_hasLoggerClient.load(std::memory_order_relaxed) && m_detail->function.empty())
        m_detail->function = W2Astring(zvGetFuncName());
}

std::wstring const& ZVTrace::zvGetFuncName()
{
    Detail& d = detail();
    // The wide name is derived from the narrow one once and then cached.
    if (d.wideFunction.empty() && !d.function.empty())
        d.wideFunction = A2Wstring(d.function);
    return d.wideFunction;
}

void ZVTrace::set_std_exception(std::exception const& e, std::wstring const& file, int line)
{
    try {
        Detail& d = detail();
        // The exception's file and line overwrite the record's own location.
        d.exceptionText = A2Wstring(e.what());
        d.file = W2Astring(file);
        d.line = line;
        d.stdException = true;
    } catch (...) {
        // Ignored: recording must not replace the exception being handled.
    }
}

void ZVTrace::set_unk_exception(std::wstring const& file, int line)
{
    try {
        Detail& d = detail();
        d.file = W2Astring(file);
        d.line = line;
        d.unkException = true;
    } catch (...) {
        // Ignored: recording must not replace the exception being handled.
    }
}

void ZVTrace::set_std_exception(std::exception const& e, char const* file, int line)
{
    // The narrow overloads convert the file and then delegate.
    set_std_exception(e, A2Wstring(file), line);
}

void ZVTrace::set_unk_exception(char const* file, int line)
{
    set_unk_exception(A2Wstring(file), line);
}

std::shared_ptr<VNT::Logging::ILoggerClient> ZVTrace::getLogger()
{
    // A disabled record never asks for a client.
    if (!m_enabled)
        return nullptr;
    Detail& d = detail();
    if (!d.client) {
        getLoggerClient(d.client);
        // With no client, the record disables itself, so isTracing stays false for the rest of its
        // life. A client found is kept even if the process-wide one changes later.
        m_enabled = d.client != nullptr;
    }
    return d.client;
}

std::wostream& ZVTrace::text()
{
    Detail& d = detail();
    if (!d.text)
        d.text = std::make_unique<std::wostringstream>();
    return *d.text;
}

void ZVTrace::writeText() noexcept
{
    // Callers (log and finish) have already checked that the Detail exists.
    std::wostringstream* const text = m_detail->text.get();
    if (text == nullptr)
        return;
    try {
        if (isTracing()) {
            std::wstring const message = text->str();
            // An empty text skips fetching the client altogether.
            std::shared_ptr<VNT::Logging::ILoggerClient> const client = message.empty() ? nullptr : getLogger();
            // The text goes as data, never as a format: '%' in it is just a character.
            if (client)
                client->log(levelForSeverity(m_severity), m_detail->function, m_detail->line, W2Astring(message));
        }
    } catch (...) {
        // Ignored: a lost line must not disturb the traced code.
    }
    // The text is emptied even when nothing was written or writing failed, so the next log starts
    // clean. clear() resets the stream's error flags.
    text->str(std::wstring());
    text->clear();
}

void ZVTrace::writeExceptionRecord() noexcept
{
    try {
        Detail const& d = *m_detail;
        if (d.text)
            d.text->str(std::wstring());
        m_severity = eZVSeverityError;
        if (!isTracing())
            return;
        if (d.stdException)
            *this << L"std::exception caught. What: '" << d.exceptionText << L"'. File: '" << A2Wstring(d.file);
        else
            *this << L"unknown exception caught. File: '" << A2Wstring(d.file);
    } catch (...) {
        // Ignored: a lost exception record must not disturb the traced code.
    }
}

void ZVTrace::finish() noexcept
{
    // The exception record replaces pending text first; log then writes whatever text is left.
    if (exceptionRecorded())
        writeExceptionRecord();
    log();
}

ZVTrace::ThreadSessionID::ThreadSessionID(unsigned long sessionId)
{
    // Clearing to 0 on destruction erases the thread's entry from the session map.
    setCurrentThreadSessionId(sessionId);
}

ZVTrace::ThreadSessionID::~ThreadSessionID()
{
    try {
        setCurrentThreadSessionId(0);
    } catch (...) {
        // Ignored: a destructor must not throw.
    }
}

void zvTraceFatal(char const* file, char const* function, int line, std::wstring const& text)
{
    // The location makes the line carry file, function and line, unlike a record built from a
    // bool.
    ZVTrace trace(VNT::Logging::SourceCodeLocation(file, function, line));
    trace << eZVSeverityFatal;
    if (trace.isTracing())
        trace << text;
    trace.log();
}
