// The process-wide side of the trace facility: configuration, the logger
// client and the thread session ids.
#include "ZVTrace.h"

#include "Logging/DuvodaLogFile.h"
#include "Logging/DuvodaThreadId.h"
#include "Logging/LoggerClient.h"
#include "ZVSimpleLock.h"
#include "ZVStringConv.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <unistd.h>

namespace {

// Lock guards the path, flush flag and client; sessionLock guards the map. When both are held,
// lock comes first (configure then replaySessionIds). setCurrentThreadSessionId releases
// sessionLock before getLoggerClient takes lock.
struct TraceState
{
    ZVSimpleLockHandle lock; // path, flush flag, client; changes of the flags
    std::wstring logfilepath;
    bool immediateflush = true;
    std::shared_ptr<VNT::Logging::ILoggerClient> client;

    ZVSimpleLockHandle sessionLock;
    // Thread id to session id; a 0 session is erased, never stored.
    std::map<unsigned long long, unsigned long> sessions;
};

TraceState& state()
{
    // Never destroyed: detached threads and static destructors may trace
    // while the program exits.
    static TraceState* const instance = new TraceState;
    return *instance;
}

Duvoda::Config writerConfig(std::wstring const& path, ZVTraceSetting const& setting)
{
    // Each call builds a full writer config from the setting; the severity filter becomes a logger
    // level through levelForSeverity.
    Duvoda::Config config;
    config.filePath = W2Astring(path);
    config.level = ZVTrace::levelForSeverity(setting.getSeverityFilter());
    config.maxFileSize = setting.getMaxFileSize();
    config.maxRollingFiles = setting.getMaxRollingFiles();
    config.extendedFormat = 1;
    return config;
}

// A writer that cannot be made leaves the previous client (or none) in place.
void installLoggerClient(Duvoda::Config const& config)
{
    try {
        std::shared_ptr<VNT::Logging::ILoggerClient> client;
        ZVTrace::getLoggerClient(client);
        if (client) {
            // An existing client is reconfigured in place, so records already holding it write
            // under the new settings.
            client->configure(config);
        } else {
            client = std::make_shared<VNT::Logging::LoggerClient>(config);
            // A new client is published through setLoggerClient, which also raises the flag that
            // funcname tests.
            ZVTrace::setLoggerClient(client);
        }
    } catch (...) {
        // Ignored: tracing stays as it was; there is nowhere to report this.
    }
}

// The size a trace file rolls over at: ZV_TRACE_MAX_BYTES (a whole number
// of bytes above 0) lets a soak run many roll-overs in little time, as
// cupsd passes its administrator's variables to the backends.
long traceFileLimit()
{
    char const* text = std::getenv("ZV_TRACE_MAX_BYTES");
    if (text == nullptr || *text == '\0')
        return ZVTraceSetting::kDefaultMaxFileSize;
    char* end = nullptr;
    errno = 0;
    long const bytes = std::strtol(text, &end, 10);
    // "5000" gives 5000. "5k" stops at 'k', while "0", "-3" or an overflow (ERANGE) fail the test;
    // each of these falls back to the default.
    return *end == '\0' && errno == 0 && bytes > 0 ? bytes : ZVTraceSetting::kDefaultMaxFileSize;
}

ZVTraceSetting startSetting(ZVSeverity filter, bool immediateFlush)
{
    ZVTraceSetting setting(filter, immediateFlush);
    // Only the file size is overridden; the other settings keep ZVTraceSetting's defaults.
    setting.setMaxFileSize(traceFileLimit());
    return setting;
}

// A new writer starts without the session ids of the running threads.
void replaySessionIds(TraceState& s)
{
    // The map is copied under sessionLock and sent to the client after releasing it, so no client
    // call runs while sessionLock is held.
    std::map<unsigned long long, unsigned long> sessions;
    {
        ZVSimpleLock guard(s.sessionLock);
        sessions = s.sessions;
    }
    for (auto const& [threadId, sessionId] : sessions)
        s.client->setThreadSessionId(threadId, sessionId);
}

} // namespace

Duvoda::Level ZVTrace::levelForSeverity(ZVSeverity severity)
{
    using Duvoda::Level;
    static constexpr Level table[] = {Level::Trace, Level::Trace, Level::Info,  Level::Info,
                                      Level::Warn,  Level::Warn,  Level::Error, Level::Fatal};
    // Example: severity 5 gives table[5], Warn; 8 or -1 give Off.
    return severity >= 0 && severity <= 7 ? table[severity] : Level::Off;
}

int ZVTrace::startTracing(std::wstring const& path, ZVSeverity filter, bool immediateFlush)
{
    // The path is never null here, so an empty path is stored and configure returns 3.
    return configure(path.c_str(), startSetting(filter, immediateFlush));
}

int ZVTrace::configure(wchar_t const* path, ZVTraceSetting const& setting)
{
    try {
        TraceState& s = state();
        ZVSimpleLock guard(s.lock);
        // An empty string, unlike null, replaces the stored path and so leads to 3.
        if (path != nullptr)
            s.logfilepath = path;
        if (s.logfilepath.empty())
            return 3;
        // The filter is stored before the writer is made. If no client results, the tracing flag
        // keeps its earlier value.
        m_severityfilter.store(setting.getSeverityFilter(), std::memory_order_relaxed);
        s.immediateflush = setting.getImmediateFlush();
        installLoggerClient(writerConfig(s.logfilepath, setting));
        // Tracing is switched on only once a client exists and has the running threads' sessions.
        if (s.client) {
            replaySessionIds(s);
            m_bTracing.store(true, std::memory_order_relaxed);
        }
        return 0;
    } catch (...) {
        return 2;
    }
}

int ZVTrace::restartTracing()
{
    try {
        TraceState& s = state();
        ZVSimpleLock guard(s.lock);
        // Only the filter and flush flag carry over; the size limit is read again from the
        // environment and other settings return to their defaults.
        ZVTraceSetting const setting = startSetting(m_severityfilter.load(std::memory_order_relaxed), s.immediateflush);
        return configure(nullptr, setting);
    } catch (...) {
        return 2;
    }
}

int ZVTrace::stopTracing()
{
    try {
        ZVSimpleLock guard(state().lock);
        // isTracing reads this flag on every test, so records already holding a client stop
        // writing at once.
        m_bTracing.store(false, std::memory_order_relaxed);
        return 0;
    } catch (...) {
        return 2;
    }
}

int ZVTrace::finalShutdown()
{
    try {
        TraceState& s = state();
        ZVSimpleLock guard(s.lock);
        m_bTracing.store(false, std::memory_order_relaxed);
        m_hasLoggerClient.store(false, std::memory_order_relaxed);
        // Records that already fetched the client keep their own shared_ptr until they end.
        s.client.reset();
        return 0;
    } catch (...) {
        return 2;
    }
}

int ZVTrace::forceFlush()
{
    try {
        std::shared_ptr<VNT::Logging::ILoggerClient> client;
        // The client is copied out, so flush runs without the lock held.
        getLoggerClient(client);
        if (client)
            client->flush();
        return 0;
    } catch (...) {
        return 1;
    }
}

void ZVTrace::getLoggerClient(std::shared_ptr<VNT::Logging::ILoggerClient>& client)
{
    TraceState& s = state();
    ZVSimpleLock guard(s.lock);
    client = s.client;
}

void ZVTrace::setLoggerClient(std::shared_ptr<VNT::Logging::ILoggerClient> const& client)
{
    TraceState& s = state();
    ZVSimpleLock guard(s.lock);
    s.client = client;
    m_hasLoggerClient.store(client != nullptr, std::memory_order_relaxed);
}

void ZVTrace::clearTraceFile()
{
    std::wstring path;
    {
        TraceState& s = state();
        ZVSimpleLock guard(s.lock);
        // The path is copied under the lock; clearing then runs without it, taking the lock again
        // only for the main file.
        path = s.logfilepath;
    }
    clearTraceFile(path);
}

void ZVTrace::clearTraceFile(std::wstring const& path)
{
    clearMainLogFile(path);
    deleteRollingLogFiles(path);
}

void ZVTrace::clearMainLogFile(std::wstring const& path)
{
    ZVSimpleLock guard(state().lock);
    // O_TRUNC empties an existing file; O_CREAT makes an empty one when missing.
    Duvoda::LogFile::openRegular(W2Astring(path), O_RDWR | O_CREAT | O_TRUNC);
}

void ZVTrace::deleteRollingLogFiles(std::wstring const& path)
{
    // Deletes indexes 1 up to the default rolling count, whatever count was configured.
    for (int index = 1; index <= ZVTraceSetting::kDefaultMaxRollingFiles; ++index) {
        try {
            deleteRollingLogFile(path, index);
        } catch (...) {
            // Ignored: one file that cannot go must not keep the others.
        }
    }
}

void ZVTrace::deleteRollingLogFile(std::wstring const& path, int index)
{
    ::unlink(W2Astring(getRollingLogFileName(path, index)).c_str());
}

std::wstring ZVTrace::getRollingLogFileName(std::wstring const& path, int index)
{
    // Index 0 names the main file; "trace.log" with index 3 gives "trace.log.3".
    return index == 0 ? path : path + L"." + std::to_wstring(index);
}

unsigned long long ZVTrace::zvGetCurrentThreadID()
{
    return Duvoda::currentThreadId();
}

void ZVTrace::setCurrentThreadSessionId(unsigned long sessionId)
{
    // The map is updated first so a later writer gets this id through replaySessionIds; the
    // current client is then told directly.
    unsigned long long const threadId = zvGetCurrentThreadID();
    TraceState& s = state();
    {
        ZVSimpleLock guard(s.sessionLock);
        if (sessionId == 0)
            s.sessions.erase(threadId);
        else
            s.sessions[threadId] = sessionId;
    }
    std::shared_ptr<VNT::Logging::ILoggerClient> client;
    getLoggerClient(client);
    if (client)
        client->setThreadSessionId(threadId, sessionId);
}

unsigned long ZVTrace::getCurrentThreadSessionId()
{
    TraceState& s = state();
    ZVSimpleLock guard(s.sessionLock);
    auto const found = s.sessions.find(zvGetCurrentThreadID());
    // A thread never given a session reads 0.
    return found == s.sessions.end() ? 0 : found->second;
}
