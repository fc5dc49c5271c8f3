#pragma once
#include "Logging/DuvodaConfig.h"
#include "Logging/ILoggerClient.h"
#include "Logging/SourceCodeLocation.h"
#include "ZVTraceSetting.h"
#include "ZVTraceTypes.h"

#include <atomic>
#include <exception>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>

// One trace record: give it a severity, stream wide text into it while
// isTracing() says the record will be written, then log(). A record belongs
// to one thread; the static control functions may be called from any thread.
// Nothing here lets an exception escape: records swallow them and the
// control functions return 2 instead.
//
//     ZVTrace trace(true);
//     (trace << eZVSeverityInfo).log(L"job ", jobId, L" sent");
//
// With tracing off or below the filter that costs the flag tests only:
// nothing but the flags is made until the record needs it.
class ZVTrace
{
public:
    // Gives the calling thread a session id for the guard's lifetime.
    class ThreadSessionID
    {
    public:
        explicit ThreadSessionID(unsigned long sessionId);
        ~ThreadSessionID();
        ThreadSessionID(ThreadSessionID const&) = delete;
        ThreadSessionID& operator=(ThreadSessionID const&) = delete;
    };

    // No source location: the lines show an empty function and line 0.
    explicit ZVTrace(bool enabled) : m_enabled(enabled) {}
    explicit ZVTrace(VNT::Logging::SourceCodeLocation const& location);
    // Writes a recorded exception, then whatever text is left.
    virtual ~ZVTrace()
    {
        if (m_detail)
            finish();
    }
    ZVTrace(ZVTrace const&) = delete;
    ZVTrace& operator=(ZVTrace const&) = delete;

    // Fills in the record's function from its wide name once a logger client exists.
    virtual void funcname();
    virtual ZVTrace& operator<<(ZVSeverity severity)
    {
        m_severity = severity;
        return *this;
    }
    // Keep an exception caught in the traced scope; the file and line replace
    // the record's location, and the destructor writes it at severity 6.
    virtual void set_std_exception(std::exception const& e, std::wstring const& file, int line);
    virtual void set_unk_exception(std::wstring const& file, int line);
    virtual void set_std_exception(std::exception const& e, char const* file, int line);
    virtual void set_unk_exception(char const* file, int line);

    // Streams any value the wide stream takes (manipulators too); the stream
    // keeps its format flags from one record to the next.
    template <typename T>
    ZVTrace& operator<<(T const& value)
    {
        text() << value;
        return *this;
    }

    bool isTracing() const
    {
        return m_enabled && m_bTracing.load(std::memory_order_relaxed) &&
               m_severity >= m_severityfilter.load(std::memory_order_relaxed);
    }
    // Writes the text as one line when the record passes, then empties the
    // text and resets the severity to 0. An empty text writes nothing.
    ZVTrace& log() noexcept
    {
        if (m_detail)
            writeText();
        m_severity = eZVSeverityTrace;
        return *this;
    }
    // One record of the parts: streamed only while the record will be
    // written, then logged. Give the severity before, never among the parts,
    // as it decides whether they are streamed: (trace << severity).log(...).
    template <typename... Parts>
    ZVTrace& log(Parts const&... parts)
    {
        static_assert(!(std::is_same_v<Parts, ZVSeverity> || ...), "the severity goes before the parts");
        if (isTracing())
            (*this << ... << parts);
        return log();
    }
    // Fetched once; null, and the record disabled, when there is no client.
    std::shared_ptr<VNT::Logging::ILoggerClient> getLogger();
    std::wstring const& zvGetFuncName();

    // Process-wide control; integer results are 0 on success.
    // Path in UTF-8 on disk; roll-over at 30000000 bytes, 12 files.
    static int startTracing(std::wstring const& path, ZVSeverity filter, bool immediateFlush);
    // A null path keeps the stored one; 3 when no path is known.
    static int configure(wchar_t const* path, ZVTraceSetting const& setting);
    static int restartTracing();
    static int stopTracing();   // the logger client stays
    static int finalShutdown(); // tracing off and the client dropped
    static int forceFlush();    // 1 when the client throws
    static void getLoggerClient(std::shared_ptr<VNT::Logging::ILoggerClient>& client);
    static void setLoggerClient(std::shared_ptr<VNT::Logging::ILoggerClient> const& client);
    static void clearTraceFile();
    static void clearTraceFile(std::wstring const& path);
    static void clearMainLogFile(std::wstring const& path);
    static void deleteRollingLogFiles(std::wstring const& path);
    static void deleteRollingLogFile(std::wstring const& path, int index);
    static std::wstring getRollingLogFileName(std::wstring const& path, int index);
    static unsigned long long zvGetCurrentThreadID();
    // 0 forgets the calling thread's session.
    static void setCurrentThreadSessionId(unsigned long sessionId);
    static unsigned long getCurrentThreadSessionId();
    // 0,1 Trace; 2,3 Info; 4,5 Warn; 6 Error; 7 Fatal; anything else Off.
    static Duvoda::Level levelForSeverity(ZVSeverity severity);

protected:
    ZVTrace(bool enabled, std::wstring const& functionName);
    bool exceptionRecorded() const;

private:
    // Everything but the flags: location, names, exception, client and text.
    // Made on first need, so a record that writes nothing costs no more than
    // its flag tests.
    struct Detail;
    struct DetailDeleter
    {
        void operator()(Detail* detail) const noexcept;
    };

    Detail& detail();
    std::wostream& text();
    void writeText() noexcept;
    void writeExceptionRecord() noexcept;
    void finish() noexcept;

    // Read by every record without a lock; changed under the control lock.
    static inline std::atomic<bool> m_bTracing{false};
    static inline std::atomic<ZVSeverity> m_severityfilter{eZVSeverityTrace};
    static inline std::atomic<bool> m_hasLoggerClient{false};

    ZVSeverity m_severity = eZVSeverityTrace;
    bool m_enabled;
    std::unique_ptr<Detail, DetailDeleter> m_detail;
};

// One fatal record from the given place; the text is added only while the
// record will be written.
void zvTraceFatal(char const* file, char const* function, int line, std::wstring const& text);
