#include "DuvodaWriterFile.h"

#include "DuvodaLogFile.h"
#include "DuvodaThreadId.h"
#include "ZVFolders.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <stdio.h>

namespace Duvoda {

namespace {

// Trace folders are shared by the programs of the group.
constexpr mode_t kTraceFolderMode = 0775;

char const* levelName(Level level)
{
    static char const* const names[] = {"ALL  ", "TRACE", "DEBUG", "INFO ", "WARN ", "ERROR", "FATAL", "OFF  "};
    int const index = static_cast<int>(level);
    return index >= 0 && index <= 7 ? names[index] : "UNKNOWN";
}

// Local time with milliseconds; empty when the time cannot be formatted.
std::string timestamp()
{
    using namespace std::chrono;
    long long const micros = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    std::time_t const seconds = static_cast<std::time_t>(micros / 1000000);
    long long const millis = micros % 1000000 / 1000;
    std::tm local{};
    char text[64];
    if (::localtime_r(&seconds, &local) == nullptr)
        return {};
    std::size_t const length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    if (length == 0)
        return {};
    std::snprintf(text + length, sizeof text - length, ".%03lld", millis);
    return text;
}

std::string hexId(unsigned long long value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%08llx", value);
    return text;
}

bool isRegularFile(std::string const& path)
{
    std::error_code ignored;
    return std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ignored));
}

std::unique_ptr<ILogMutex> makeWriteMutex()
{
    try {
        return std::make_unique<LogMutexStd>();
    } catch (std::bad_alloc const&) {
        throw std::runtime_error("Can't allocate writingmutex.");
    }
}

} // namespace

WriterFile::WriterFile(Config const& config, std::shared_ptr<IWriterExceptionHandler> handler)
    : m_mutex(makeWriteMutex()), m_path(config.filePath), m_level(config.level),
      m_maxRollingFiles(config.maxRollingFiles), m_maxFileSize(config.maxFileSize), m_handler(std::move(handler))
{
    if (config.level != Level::Off)
        openOutFile();
}

WriterFile::~WriterFile()
{
    std::lock_guard<ILogMutex> guard(*m_mutex);
    m_file.close();
}

Level WriterFile::getLevel() const
{
    return m_level.load(std::memory_order_relaxed);
}

void WriterFile::setLevel(Level level)
{
    std::lock_guard<ILogMutex> guard(*m_mutex);
    m_level.store(level, std::memory_order_relaxed);
    if (level == Level::Off) {
        m_file.close();
        m_currentSize = 0;
    } else if (!m_file.isOpen()) {
        openOutFile();
    }
}

bool WriterFile::passes(Level level) const
{
    Level const own = getLevel();
    return own != Level::Off && level >= own;
}

void WriterFile::write(Level level, char const* function, int line, char const* message)
{
    if (!passes(level))
        return;
    try {
        std::string const text = formatLine(level, function, line, message, sessionOf(currentThreadId()));
        std::lock_guard<ILogMutex> guard(*m_mutex);
        if (passes(level))
            appendLocked(text);
    } catch (std::exception const& e) {
        report("WriterFile::write: ", e.what());
    } catch (...) {
        report("WriterFile::write: ", "unknown exception.");
    }
}

void WriterFile::setThreadSessionId(unsigned long long threadId, unsigned long sessionId)
{
    try {
        std::lock_guard<ILogMutex> guard(*m_mutex);
        if (sessionId == 0)
            m_threadSessions.erase(threadId);
        else
            m_threadSessions[threadId] = sessionId;
    } catch (std::exception const& e) {
        report("WriterFile::setThreadSessionId: ", e.what());
    } catch (...) {
        report("WriterFile::setThreadSessionId: ", "unknown exception.");
    }
}

unsigned long WriterFile::sessionOf(unsigned long long threadId)
{
    std::lock_guard<ILogMutex> guard(*m_mutex);
    return sessionLocked(threadId);
}

unsigned long WriterFile::sessionLocked(unsigned long long threadId) const
{
    auto const found = m_threadSessions.find(threadId);
    return found == m_threadSessions.end() ? 0 : found->second;
}

std::string WriterFile::formatLine(Level level, char const* function, int line, char const* message,
                                   unsigned long sessionId)
{
    std::string text;
    text.reserve(96);
    text.append("[").append(levelName(level));
    text.append("][").append(timestamp());
    text.append("][").append(hexId(currentThreadId()));
    text.append("][").append(hexId(sessionId));
    text.append("][").append(function != nullptr ? function : "");
    text.append("][").append(std::to_string(line));
    text.append("]'").append(message != nullptr ? message : "").append("'");
    return text;
}

void WriterFile::appendLocked(std::string const& line)
{
    // Only the file open at the end can still be locked: closing the others
    // let them go.
    struct TurnEnd
    {
        AppendFile& file;
        ~TurnEnd() { file.unlock(); }
    } const turnEnd{m_file};
    long size = takeTurn();
    // A file already past the limit when opened (a smaller limit than its
    // last writer's) rolls over before it takes the line.
    if (limitReached()) {
        rollover();
        size = takeTurn();
    }
    std::string data;
    data.reserve(line.size() + 1);
    data.append(line).push_back('\n');
    if (!m_file.appendLine(data))
        throw std::runtime_error("Failed to write log file!");
    countLine(size, static_cast<long>(data.size()));
    if (limitReached())
        rollover();
}

// Writers of one file append one at a time, each into the file the path
// names at its turn: one whose file another writer rolled over follows it
// before writing, so a rolled file takes no line after the one that reached
// the limit. A writer that cannot lock writes without its turn; a path that
// keeps moving under it is written as it stands after a few follows.
// Returns the file's size at the turn (-1 when unknown).
long WriterFile::takeTurn()
{
    constexpr int kMaxFollows = 4;
    // A file that failed to open (here or after a roll-over) is tried again
    // with each line instead of waiting for the next roll-over.
    if (!m_file.isOpen())
        openOutFile();
    for (int follows = 0;; ++follows) {
        bool const locked = m_file.lock();
        long const size = m_file.size();
        if (!locked || follows == kMaxFollows || !hasMoved(size))
            return size;
        m_file.close();
        openOutFile();
    }
}

// A writer rolls a file over only once its bytes reach the limit, so a
// smaller file is still at the path (with the same limit for every writer,
// as the programs set it): the look at the path, which costs as much as the
// line itself, is left out below it.
bool WriterFile::hasMoved(long size) const
{
    return (size < 0 || size >= m_maxFileSize) && !m_file.isAt(m_path);
}

bool WriterFile::limitReached() const
{
    return m_maxFileSize > 0 && m_maxRollingFiles > 0 && m_currentSize >= m_maxFileSize;
}

// Every byte counts, line feeds too. Several processes append to one trace,
// so the count is the file's size before the line (every writer's lines,
// taken in turn) and the line: with one writer the size at opening plus its
// lines, with more their lines too, which keeps each file within its limit
// but for its last line whoever wrote it.
void WriterFile::countLine(long sizeBefore, long length)
{
    m_currentSize = (sizeBefore >= 0 ? sizeBefore : m_currentSize) + length;
}

// Called in the writer's turn. The test of the path stays for a writer
// that could not lock: another may have rolled the file over already.
void WriterFile::rollover()
{
    m_currentSize = 0;
    if (!m_file.isAt(m_path)) {
        m_file.close();
        openOutFile();
        return;
    }
    shiftNumberedFiles();
    bool const renamed = ::rename(m_path.c_str(), getRollingLogFilePath(m_path, 1).c_str()) == 0;
    int const error = errno;
    if (!renamed && m_file.isAt(m_path)) {
        restartInPlace(error);
        return;
    }
    m_file.close();
    openOutFile();
}

// Renames and removes are not checked: a gap in the sequence only means one
// older file less.
void WriterFile::shiftNumberedFiles()
{
    for (long index = m_maxRollingFiles; index >= 1; --index) {
        std::string const name = getRollingLogFilePath(m_path, index);
        if (!isRegularFile(name))
            continue;
        std::error_code ignored;
        if (index == m_maxRollingFiles)
            std::filesystem::remove(name, ignored);
        else
            std::filesystem::rename(name, getRollingLogFilePath(m_path, index + 1), ignored);
    }
}

// A writer that may not rename in the trace folder (a program running as
// an account that does not own the folder) still keeps the trace within
// its limit: it starts the file again and says why; the next try to roll
// over comes at the next limit, not with the next line.
void WriterFile::restartInPlace(int error)
{
    if (!m_file.truncate())
        throw std::runtime_error("Failed to roll over log file!");
    std::string const note = formatLine(
        Level::Warn, "WriterFile::rollover", __LINE__,
        ("The trace could not roll over (error " + std::to_string(error) + "): it starts again in place").c_str(),
        sessionLocked(currentThreadId()));
    if (m_file.appendLine(note + "\n"))
        countLine(0, static_cast<long>(note.size()) + 1);
}

void WriterFile::openOutFile()
{
    if (!isRegularFile(m_path)) {
        std::string::size_type const cut = m_path.rfind('/');
        if (cut != std::string::npos && cut > 0)
            zvMakeFolders(m_path.substr(0, cut), kTraceFolderMode);
    }
    m_currentSize = 0;
    long size = 0;
    if (!m_file.open(m_path, size))
        throw std::runtime_error("Failed to open log file!");
    m_currentSize = size;
}

std::string WriterFile::getRollingLogFilePath(std::string const& path, long index)
{
    return index == 0 ? path : path + "." + std::to_string(index);
}

void WriterFile::report(char const* where, char const* what)
{
    if (!m_handler)
        return;
    try {
        m_handler->handleExceptionMessage((std::string(where) + what).c_str());
    } catch (...) {
        // Ignored: the handler is the last resort; nothing is left to tell.
    }
}

} // namespace Duvoda
