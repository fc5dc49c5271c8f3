#pragma once
#include "DuvodaAppendFile.h"
#include "DuvodaLogMutex.h"
#include "DuvodaWriterInterfaces.h"

#include <atomic>
#include <map>
#include <memory>
#include <string>

namespace Duvoda {

// Appends one formatted line per record to a trace file and rolls the file
// over to ".1" ... ".N" when its bytes, line feeds included, reach the size
// limit, so a file passes the limit by its last line at most. Several
// processes may write one file: they take turns line by line (a writer's
// lock on the file, waited for; a reader's lock is not), the one whose line
// reaches the limit rolls the file over in its turn and the others follow
// to the new file before they write; a writer that may not rename the file
// empties it in place instead. Thread-safe: lines, session changes, level
// changes and roll-overs are serialised by the writer's own mutex; failures
// while writing go to the exception handler and never to the caller.
class WriterFile : public IWriterMutable
{
public:
    // Opens the file at once unless the level is Off; throws
    // std::runtime_error "Failed to open log file!" when that fails.
    WriterFile(Config const& config, std::shared_ptr<IWriterExceptionHandler> handler);
    ~WriterFile() override;

    void write(Level level, char const* function, int line, char const* message) override;
    void setThreadSessionId(unsigned long long threadId, unsigned long sessionId) override;
    Level getLevel() const override;
    // Off closes the file; any other level opens it when closed (and throws
    // as the constructor when that fails).
    void setLevel(Level level) override;

    // The path itself for 0, else the path, "." and the number.
    static std::string getRollingLogFilePath(std::string const& path, long index);

private:
    bool passes(Level level) const;
    std::string formatLine(Level level, char const* function, int line, char const* message, unsigned long sessionId);
    unsigned long sessionOf(unsigned long long threadId);
    unsigned long sessionLocked(unsigned long long threadId) const;
    void appendLocked(std::string const& line);
    long takeTurn();
    bool hasMoved(long size) const;
    bool limitReached() const;
    void countLine(long sizeBefore, long length);
    void rollover();
    void shiftNumberedFiles();
    void restartInPlace(int error);
    void openOutFile();
    void report(char const* where, char const* what);

    std::unique_ptr<ILogMutex> m_mutex;
    std::string m_path;
    // Read without the mutex for the early test of each record.
    std::atomic<Level> m_level;
    long m_maxRollingFiles;
    long m_maxFileSize;
    long m_currentSize = 0;
    std::map<unsigned long long, unsigned long> m_threadSessions;
    std::shared_ptr<IWriterExceptionHandler> m_handler;
    AppendFile m_file;
};

} // namespace Duvoda
