#pragma once
#include "ZVScopedFd.h"

#include <chrono>
#include <string>
#include <string_view>

namespace Duvoda {

// An open trace file, appended to with one write(2) per line, so a line is on
// disk when appendLine returns and lines of different processes never mix.
// Owns its descriptor. Not thread-safe: the writer calls it under its lock.
class AppendFile
{
public:
    AppendFile() = default;
    AppendFile(AppendFile const&) = delete;
    AppendFile& operator=(AppendFile const&) = delete;

    // Opens (creating, mode 0600: lines may hold what only the job's user
    // and the administrator may read) a regular file for
    // appending; a symbolic link or any other kind of file is refused.
    // On success size receives the file's current size.
    bool open(std::string const& path, long& size);
    bool isOpen() const { return m_fd.valid(); }
    void close() { m_fd.reset(); }

    // data should end with the line feed; false when it could not be written whole.
    bool appendLine(std::string_view data);
    // The file's size now, lines of every process included; -1 when unknown.
    long size() const;
    // Whether path still names this file: false once another writer has
    // rolled it over (renamed it away) or anything else took its name.
    bool isAt(std::string const& path) const;
    // Empties the file in place, for every process that has it open.
    bool truncate();
    // The writers' turn on the file (a write lock of this open file, which
    // no read-only descriptor can hold), waiting while another writer has
    // it; a reader's lock is never waited for. The waits of one AppendFile
    // (a writer's, whichever files it opens over its run) last a second in
    // all: once that is spent, the turn is taken only when it is free at
    // once. false when the turn cannot be had then, or at all. Closing the
    // file lets it go too.
    bool lock();
    void unlock();
    // How many lock() calls have waited for another writer.
    int turnWaits() const { return m_turnWaits; }

private:
    static constexpr std::chrono::steady_clock::duration kTurnWait = std::chrono::seconds(1);

    bool tryLock();
    bool waitForTurn(std::chrono::steady_clock::time_point deadline);
    bool turnHeldByAWriter() const;

    ZVScopedFd m_fd;
    std::chrono::steady_clock::duration m_turnWaitLeft = kTurnWait;
    int m_turnWaits = 0;
};

} // namespace Duvoda
