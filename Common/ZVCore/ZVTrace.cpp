/*
 * Gathers one trace record: where it comes from, text streamed into a buffer made on first use,
 * and details of a caught exception. getLogger looks up the logger client once and turns the trace
 * off when there is none. writeText logs the text and empties the buffer, and writeExceptionRecord
 * replaces the text with an exception header. ThreadSessionID sets the thread's session id for its
 * own lifetime and sets it back to 0 when destroyed.
 */
#include "ZVTrace.h"

#include "ZVStringConv.h"

ZVTrace::ZVTrace(VNT::Logging::SourceCodeLocation const& location)
    : m_enabled(true), m_file(location.file), m_function(location.function), m_line(location.line)
{
}

ZVTrace::ZVTrace(bool enabled, std::wstring const& functionName)
    : m_enabled(enabled), m_wideFunction(functionName)
{
}

void ZVTrace::funcname()
{
    // The wide name is converted only when m_hasLoggerClient is set and no narrow name is stored;
    // later calls find m_function filled and do nothing.
    if (m_hasLoggerClient.load(std::memory_order_relaxed) && m_function.empty())
        m_function = W2Astring(zvGetFuncName());
}

std::wstring const& ZVTrace::zvGetFuncName()
{
    // The wide name is made once from the narrow one and reused; it stays empty when both are
    // empty.
    if (m_wideFunction.empty() && !m_function.empty())
        m_wideFunction = A2Wstring(m_function);
    return m_wideFunction;
}

void ZVTrace::set_std_exception(std::exception const& e, std::wstring const& file, int line)
{
    try {
        m_exceptionText = A2Wstring(e.what());
        m_file = W2Astring(file);
        m_line = line;
        m_stdException = true;
    } catch (...) {
        // Recording must not replace the exception being handled.
    }
}

void ZVTrace::set_unk_exception(std::wstring const& file, int line)
{
    try {
        m_file = W2Astring(file);
        m_line = line;
        m_unkException = true;
    } catch (...) {
        // As above.
    }
}

void ZVTrace::set_std_exception(std::exception const& e, char const* file, int line)
{
    // The narrow overloads widen the file name and pass it to the wide ones, which narrow it again
    // for m_file.
    set_std_exception(e, A2Wstring(file), line);
}

void ZVTrace::set_unk_exception(char const* file, int line)
{
    set_unk_exception(A2Wstring(file), line);
}

std::shared_ptr<VNT::Logging::ILoggerClient> ZVTrace::getLogger()
{
    if (m_enabled && !m_client) {
        getLoggerClient(m_client);
        // A failed lookup turns the trace off, so later calls neither ask again nor return a
        // client.
        m_enabled = m_client != nullptr;
    }
    return m_enabled ? m_client : nullptr;
}

std::wostream& ZVTrace::text()
{
    if (!m_text)
        m_text = std::make_unique<std::wostringstream>();
    return *m_text;
}

void ZVTrace::writeText() noexcept
{
    try {
        if (isTracing()) {
            std::wstring const message = m_text->str();
            // An empty message skips getLogger, so no client is looked up when there is nothing to
            // log.
            std::shared_ptr<VNT::Logging::ILoggerClient> const client = message.empty() ? nullptr : getLogger();
            // The text goes as data, never as a format: '%' in it is just a character.
            if (client)
                client->log(levelForSeverity(m_severity), m_function, m_line, W2Astring(message));
        }
    } catch (...) {
        // A lost line must not disturb the traced code.
    }
    // These run outside the try, so the buffer is emptied even when logging threw; m_text must
    // exist by this point, as made by text().
    m_text->str(std::wstring());
    m_text->clear();
}

void ZVTrace::writeExceptionRecord() noexcept
{
    try {
        // Earlier text is dropped so that the record starts with the exception header, and the
        // severity is raised to error before the tracing check.
        if (m_text)
            m_text->str(std::wstring());
        m_severity = eZVSeverityError;
        if (!isTracing())
            return;
        // Only the header is streamed here; nothing is logged in this method.
        if (m_stdException)
            *this << L"std::exception caught. What: '" << m_exceptionText << L"'. File: '" << A2Wstring(m_file);
        else
            *this << L"unknown exception caught. File: '" << A2Wstring(m_file);
    } catch (...) {
        // As in writeText.
    }
}

ZVTrace::ThreadSessionID::ThreadSessionID(unsigned long sessionId)
{
    setCurrentThreadSessionId(sessionId);
}

ZVTrace::ThreadSessionID::~ThreadSessionID()
{
    try {
        setCurrentThreadSessionId(0);
    } catch (...) {
        // A destructor must not throw.
    }
}
