#include "Logging/DuvodaWriterFile.h"
#include "Logging/DuvodaLogFile.h"
#include "Logging/DuvodaThreadId.h"
#include "TraceTestSupport.h"
#include "ZVFolders.h"
#include "ZVScopedFd.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <pwd.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Duvoda::Level;
using zvtest::readAll;
using zvtest::readLines;
using zvtest::TempDir;
namespace fs = std::filesystem;

class RecordingHandler : public Duvoda::IWriterExceptionHandler
{
public:
    void handleExceptionMessage(char const* message) override { messages.emplace_back(message); }
    std::vector<std::string> messages;
};

class WriterFileTest : public ::testing::Test
{
protected:
    std::unique_ptr<Duvoda::WriterFile> makeWriter(std::string const& path, long maxSize = 0, int files = 0,
                                                   Level level = Level::All)
    {
        Duvoda::Config config;
        config.filePath = path;
        config.level = level;
        config.maxFileSize = maxSize;
        config.maxRollingFiles = files;
        return std::make_unique<Duvoda::WriterFile>(config, handler);
    }

    // The length of one formatted "line" record of this thread (fixed-width
    // fields make every such line equally long).
    long lineLength()
    {
        std::string const scratch = dir.file("scratch.log");
        makeWriter(scratch)->write(Level::Info, "f", 1, "line");
        return static_cast<long>(readAll(scratch).size()) - 1;
    }

    bool exists(std::string const& path) const { return fs::exists(fs::symlink_status(path)); }

    // The bytes of a file's lines before its last one, line feeds and all:
    // below the limit when the file passed it by at most that line.
    static long bytesBeforeLastLine(std::string const& name)
    {
        std::vector<std::string> const lines = readLines(name);
        long bytes = 0;
        for (std::size_t i = 0; i + 1 < lines.size(); ++i)
            bytes += static_cast<long>(lines[i].size()) + 1;
        return bytes;
    }

    void expectEachFileWithinOneLineOfTheLimit(long limit) const
    {
        for (int index = 0; index <= 12; ++index) {
            std::string const name = Duvoda::WriterFile::getRollingLogFilePath(path, index);
            if (exists(name)) {
                EXPECT_LT(bytesBeforeLastLine(name), limit) << name;
            }
        }
    }

    std::size_t keptLines() const
    {
        std::size_t kept = 0;
        for (int index = 0; index <= 12; ++index) {
            std::string const name = Duvoda::WriterFile::getRollingLogFilePath(path, index);
            kept += exists(name) ? readLines(name).size() : 0;
        }
        return kept;
    }

    TempDir dir;
    std::string path = dir.file("trace.log");
    std::shared_ptr<RecordingHandler> handler = std::make_shared<RecordingHandler>();
};

TEST_F(WriterFileTest, WritesOneLineInTheExtendedFormat)
{
    makeWriter(path)->write(Level::Info, "SendJob", 311, "job sent");
    std::vector<std::string> const lines = readLines(path);
    ASSERT_EQ(lines.size(), 1u);
    zvtest::TraceLine line;
    ASSERT_TRUE(zvtest::parseTraceLine(lines[0], line)) << lines[0];
    EXPECT_EQ(line.level, "INFO ");
    EXPECT_EQ(std::stoull(line.threadId, nullptr, 16), Duvoda::currentThreadId());
    EXPECT_EQ(line.sessionId, "00000000");
    EXPECT_EQ(line.function, "SendJob");
    EXPECT_EQ(line.line, "311");
    EXPECT_EQ(line.message, "job sent");
}

TEST_F(WriterFileTest, NamesEveryLevelAndNullTextsPrintEmpty)
{
    auto writer = makeWriter(path);
    for (int level = 0; level <= 8; ++level)
        writer->write(static_cast<Level>(level), nullptr, level, nullptr);
    std::vector<std::string> const lines = readLines(path);
    char const* const names[] = {"ALL  ", "TRACE", "DEBUG", "INFO ", "WARN ", "ERROR", "FATAL", "OFF  ", "UNKNOWN"};
    ASSERT_EQ(lines.size(), 9u);
    for (int level = 0; level <= 8; ++level) {
        zvtest::TraceLine line;
        ASSERT_TRUE(zvtest::parseTraceLine(lines[level], line)) << lines[level];
        EXPECT_EQ(line.level, names[level]);
        EXPECT_EQ(line.function, "");
        EXPECT_EQ(line.message, "");
    }
}

TEST_F(WriterFileTest, AWriterAtWarnDropsTraceAndInfo)
{
    auto writer = makeWriter(path, 0, 0, Level::Warn);
    for (Level level : {Level::Trace, Level::Info, Level::Warn, Level::Error, Level::Fatal})
        writer->write(level, "f", 1, "m");
    std::vector<zvtest::TraceLine> const lines = zvtest::readTraceLines(path);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].level, "WARN ");
    EXPECT_EQ(lines[1].level, "ERROR");
    EXPECT_EQ(lines[2].level, "FATAL");
}

TEST_F(WriterFileTest, AWriterAtOffKeepsItsFileClosedUntilALevelOpensIt)
{
    auto writer = makeWriter(path, 0, 0, Level::Off);
    writer->write(Level::Off, "f", 1, "never");
    EXPECT_FALSE(exists(path));
    writer->setLevel(Level::Warn);
    EXPECT_TRUE(exists(path));
    writer->write(Level::Warn, "f", 1, "kept");
    writer->setLevel(Level::Off);
    writer->write(Level::Fatal, "f", 1, "dropped");
    ASSERT_EQ(readLines(path).size(), 1u);
    EXPECT_NE(readLines(path)[0].find("'kept'"), std::string::npos);
    EXPECT_TRUE(handler->messages.empty());
}

TEST_F(WriterFileTest, SessionIdsShowPerThreadUntilSetToZero)
{
    auto writer = makeWriter(path);
    writer->setThreadSessionId(Duvoda::currentThreadId(), 0x2a);
    writer->write(Level::Info, "f", 1, "with");
    writer->setThreadSessionId(Duvoda::currentThreadId() + 1, 0x99); // another thread's
    writer->setThreadSessionId(Duvoda::currentThreadId(), 0);
    writer->write(Level::Info, "f", 1, "without");
    std::vector<zvtest::TraceLine> const lines = zvtest::readTraceLines(path);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].sessionId, "0000002a");
    EXPECT_EQ(lines[1].sessionId, "00000000");
}

TEST_F(WriterFileTest, CountsFromTheSizeOfAnExistingFile)
{
    long const length = lineLength();
    struct Case
    {
        long limit;
        bool rolls;
    };
    for (Case const c : {Case{100 + length + 1, true}, Case{100 + length + 2, false}}) {
        zvtest::writeFile(path, std::string(99, 'x') + "\n");
        fs::remove(path + ".1");
        makeWriter(path, c.limit, 12)->write(Level::Info, "f", 1, "line");
        EXPECT_EQ(exists(path + ".1"), c.rolls) << "limit " << c.limit;
        EXPECT_EQ(fs::file_size(c.rolls ? path + ".1" : path), static_cast<std::uintmax_t>(100 + length + 1));
    }
}

// The line feeds count as the rest of the line: a file of short lines
// passes the limit by its last line at most, not by a byte for each line.
TEST_F(WriterFileTest, EveryByteCountsLineFeedsToo)
{
    long const tenLines = 10 * (lineLength() + 1);
    struct Case
    {
        long limit;
        std::size_t linesAFile;
    };
    for (Case const c : {Case{tenLines, 10}, Case{tenLines - 1, 10}, Case{tenLines + 1, 11}}) {
        SCOPED_TRACE(c.limit);
        for (int index = 0; index <= 12; ++index)
            fs::remove(Duvoda::WriterFile::getRollingLogFilePath(path, index));
        auto writer = makeWriter(path, c.limit, 12);
        for (std::size_t i = 0; i < 3 * c.linesAFile; ++i)
            writer->write(Level::Info, "f", 1, "line");
        for (char const* rolled : {".1", ".2", ".3"})
            EXPECT_EQ(readLines(path + rolled).size(), c.linesAFile) << rolled;
        EXPECT_EQ(fs::file_size(path), 0u);
        expectEachFileWithinOneLineOfTheLimit(c.limit);
    }
}

TEST_F(WriterFileTest, ALimitOrACountOfZeroNeverRollsOver)
{
    struct Case
    {
        long limit;
        int files;
    };
    for (Case const c : {Case{0, 12}, Case{1, 0}}) {
        fs::remove(path);
        auto writer = makeWriter(path, c.limit, c.files);
        for (int i = 0; i < 3; ++i)
            writer->write(Level::Info, "f", 1, "line");
        EXPECT_EQ(readLines(path).size(), 3u);
        EXPECT_FALSE(exists(path + ".1"));
    }
}

TEST_F(WriterFileTest, RollOverShiftsTheNumberedFilesAndDropsTheOldest)
{
    for (int i = 1; i <= 12; ++i)
        zvtest::writeFile(path + "." + std::to_string(i), "old-" + std::to_string(i) + "\n");
    zvtest::writeFile(path, "current\n");
    // Below the limit at opening, past it with the line.
    makeWriter(path, 9, 12)->write(Level::Info, "f", 1, "line");

    EXPECT_EQ(fs::file_size(path), 0u);
    std::vector<std::string> const first = readLines(path + ".1");
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0], "current");
    for (int i = 2; i <= 12; ++i)
        EXPECT_EQ(readAll(path + "." + std::to_string(i)), "old-" + std::to_string(i - 1) + "\n");
    EXPECT_FALSE(exists(path + ".13"));
}

TEST_F(WriterFileTest, ANewTraceIsItsWritersAlone)
{
    makeWriter(path)->write(Level::Info, "f", 1, "line");
    struct stat st
    {
    };
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// A writer that may not rename in the folder (here: a folder in the way of
// ".1", which fails the rename for root too) empties the file in place at
// each limit, says so in it, and does not try again with every line.
TEST_F(WriterFileTest, AWriterThatCannotRenameStartsTheFileAgainAtEachLimit)
{
    long const length = lineLength();
    fs::create_directories(path + ".1/in-the-way");
    long const limit = 10 * length;
    auto writer = makeWriter(path, limit, 12);
    for (int i = 0; i < 45; ++i) {
        writer->write(Level::Info, "f", 1, "line");
        EXPECT_LT(static_cast<long>(fs::file_size(path)), limit + 2 * length + 200) << "line " << i;
    }
    std::vector<zvtest::TraceLine> const lines = zvtest::readTraceLines(path);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].message.find("The trace could not roll over (error "), std::string::npos) << lines[0].message;
    EXPECT_EQ(lines[0].level, "WARN ");
    std::size_t notes = 0;
    for (zvtest::TraceLine const& line : lines)
        notes += line.message.find("could not roll over") != std::string::npos ? 1 : 0;
    EXPECT_EQ(notes, 1u);
    // Lines since the last restart are all there.
    EXPECT_GE(lines.size(), 2u);
    EXPECT_TRUE(fs::is_directory(path + ".1"));
    EXPECT_TRUE(handler->messages.empty());
}

// Two writers of one file (two processes, as zvtrans jobs side by side):
// the lines of both count, the first to reach the limit rolls the file over
// and the other follows to the new file before it writes again, so no file
// passes the limit by more than its last line, and no line is lost.
TEST_F(WriterFileTest, WritersOfOneFileRollItOverOnceAndNoFilePassesTheLimitByMoreThanALine)
{
    long const limit = 20 * (lineLength() + 1);
    auto first = makeWriter(path, limit, 12);
    auto second = makeWriter(path, limit, 12);
    int const lines = 100;
    for (int i = 0; i < lines; ++i) {
        first->write(Level::Info, "f", 1, "line");
        second->write(Level::Info, "f", 2, "line");
    }
    expectEachFileWithinOneLineOfTheLimit(limit);
    EXPECT_EQ(keptLines(), static_cast<std::size_t>(2 * lines));
    // 200 lines of 20 a file: ten roll-overs, each done once (a roll-over
    // done twice would have moved a near-empty file up the sequence).
    EXPECT_TRUE(exists(path + ".10"));
    EXPECT_FALSE(exists(path + ".11"));
    EXPECT_EQ(fs::file_size(path), 0u);
    EXPECT_TRUE(handler->messages.empty());
}

// A file already past the limit when a writer opens it (a smaller limit
// than the last run's) rolls over before the first line, which starts the
// new file.
TEST_F(WriterFileTest, AFileAlreadyPastTheLimitRollsOverBeforeTheFirstLine)
{
    std::string const old(300, 'o');
    zvtest::writeFile(path, old + "\n");
    makeWriter(path, 100, 12)->write(Level::Info, "f", 1, "first");
    EXPECT_EQ(readAll(path + ".1"), old + "\n");
    std::vector<zvtest::TraceLine> const lines = zvtest::readTraceLines(path);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, "first");
}

// Another writer holds the file's turn while it rolls the file over: this
// one waits for the turn, then writes into the new file, never into the one
// moved away.
TEST_F(WriterFileTest, AWriterWaitsForAnotherWritersRollOverAndWritesIntoTheNewFile)
{
    auto writer = makeWriter(path, 2 * lineLength(), 12);
    writer->write(Level::Info, "f", 1, "before");
    std::string const line = readAll(path);
    Duvoda::AppendFile other;
    long size = 0;
    ASSERT_TRUE(other.open(path, size));
    ASSERT_TRUE(other.lock());
    std::thread waiting([&] { writer->write(Level::Info, "f", 2, "after"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // lets it reach the turn
    // The other writer's line reaches the limit; it rolls the file over.
    // Nothing here may return before the join.
    EXPECT_TRUE(other.appendLine(line));
    std::error_code moveError;
    fs::rename(path, path + ".1", moveError);
    EXPECT_FALSE(moveError) << moveError.message();
    zvtest::writeFile(path, "");
    other.unlock();
    waiting.join();
    std::vector<zvtest::TraceLine> const moved = zvtest::readTraceLines(path + ".1");
    std::vector<zvtest::TraceLine> const current = zvtest::readTraceLines(path);
    ASSERT_EQ(moved.size(), 2u);
    EXPECT_EQ(moved[1].message, "before");
    ASSERT_EQ(current.size(), 1u);
    EXPECT_EQ(current[0].message, "after");
    EXPECT_TRUE(handler->messages.empty());
}

// A writer that stopped while it held the turn (a process frozen there)
// holds up the others' lines for a moment, never for good.
TEST_F(WriterFileTest, ATurnThatIsNeverGivenBackDelaysALineOnlyAMoment)
{
    auto writer = makeWriter(path);
    writer->write(Level::Info, "f", 1, "before");
    Duvoda::AppendFile frozen;
    long size = 0;
    ASSERT_TRUE(frozen.open(path, size));
    ASSERT_TRUE(frozen.lock());
    auto const start = std::chrono::steady_clock::now();
    writer->write(Level::Info, "f", 2, "after");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    std::vector<zvtest::TraceLine> const lines = zvtest::readTraceLines(path);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].message, "after");
}

// How another process can lock a trace file: the first four as one that may
// only read it, the last as one that may write it (lp, with every trace its
// backends write).
enum class OtherLock
{
    kFlockExclusive,
    kFlockShared,
    kOpenFileRead,         // fcntl's lock of the open file description
    kProcessRead,          // fcntl's lock of the process
    kOpenFileWriteOneByte, // a write lock of the open file description, on the first byte
};

// Runs in the forked child: async-signal-safe calls only.
bool lockAs(char const* path, OtherLock kind, passwd const* account)
{
    if (account != nullptr &&
        (::setgroups(0, nullptr) != 0 || ::setresgid(account->pw_gid, account->pw_gid, account->pw_gid) != 0 ||
         ::setresuid(account->pw_uid, account->pw_uid, account->pw_uid) != 0))
        return false;
    bool const writes = kind == OtherLock::kOpenFileWriteOneByte;
    int const file = ::open(path, (writes ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
    struct flock range = {};
    range.l_type = writes ? F_WRLCK : F_RDLCK;
    range.l_whence = SEEK_SET;
    range.l_len = writes ? 1 : 0;
    switch (kind) {
    case OtherLock::kFlockExclusive:
        return ::flock(file, LOCK_EX) == 0;
    case OtherLock::kFlockShared:
        return ::flock(file, LOCK_SH) == 0;
    case OtherLock::kOpenFileRead:
    case OtherLock::kOpenFileWriteOneByte:
        return ::fcntl(file, F_OFD_SETLK, &range) == 0;
    case OtherLock::kProcessRead:
        return ::fcntl(file, F_SETLK, &range) == 0;
    }
    return false;
}

// Another process holding the file open and locked until the object goes;
// one that only reads it as the account nobody when the test runs as root.
class OtherLockHolder
{
public:
    OtherLockHolder(std::string const& path, OtherLock kind)
    {
        bool const asNobody = ::geteuid() == 0 && kind != OtherLock::kOpenFileWriteOneByte;
        passwd const* const nobody = asNobody ? ::getpwnam("nobody") : nullptr;
        ZVFdPair ready;
        if (!zvMakePipe(ready, O_CLOEXEC) || !zvMakePipe(m_release, O_CLOEXEC))
            return;
        m_child = ::fork();
        if (m_child == 0) {
            m_release.second.reset();
            char const held = lockAs(path.c_str(), kind, nobody) ? 'y' : 'n';
            bool const told = ::write(ready.second.get(), &held, 1) == 1;
            // Holds the lock until the parent lets go (the pipe's end).
            char ignored = 0;
            ::_exit(told && ::read(m_release.first.get(), &ignored, 1) == 0 ? 0 : 1);
        }
        ready.second.reset();
        char held = 0;
        m_holds = m_child > 0 && ::read(ready.first.get(), &held, 1) == 1 && held == 'y';
    }
    ~OtherLockHolder()
    {
        m_release.second.reset();
        if (m_child > 0)
            ::waitpid(m_child, nullptr, 0);
    }
    OtherLockHolder(OtherLockHolder const&) = delete;
    OtherLockHolder& operator=(OtherLockHolder const&) = delete;

    bool holds() const { return m_holds; }

private:
    ZVFdPair m_release;
    pid_t m_child = -1;
    bool m_holds = false;
};

// A trace file every user may read, as `touch` makes it: a reader that
// holds it locked, however it locks it, takes no turn from the writers and
// costs their lines no wait.
TEST_F(WriterFileTest, AReaderThatLocksTheFileHoldsUpNoLine)
{
    zvtest::openToEveryone(dir.path());
    zvtest::writeFile(path, "");
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    auto writer = makeWriter(path);
    struct Case
    {
        char const* name;
        OtherLock lock;
    } const cases[] = {
        {"flock, exclusive", OtherLock::kFlockExclusive},
        {"flock, shared", OtherLock::kFlockShared},
        {"read lock of the open file", OtherLock::kOpenFileRead},
        {"read lock of the process", OtherLock::kProcessRead},
    };
    int const linesEach = 3;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        OtherLockHolder const reader(path, c.lock);
        ASSERT_TRUE(reader.holds());
        auto const start = std::chrono::steady_clock::now();
        for (int i = 0; i < linesEach; ++i)
            writer->write(Level::Info, "f", i, c.name);
        // A wait for the turn lasts a second each line.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    }
    EXPECT_EQ(readLines(path).size(), std::size(cases) * linesEach);
    EXPECT_TRUE(handler->messages.empty());
}

// lp may write every trace its backends write, and so hold a writer's lock
// on it for as long as it likes: the writer waits for the turn once, then
// takes it only when it is free, in the file it follows to after a
// roll-over too.
TEST_F(WriterFileTest, AWriteLockNeverGivenBackCostsAWriterOneWaitInAll)
{
    zvtest::writeFile(path, "");
    OtherLockHolder const lp(path, OtherLock::kOpenFileWriteOneByte);
    ASSERT_TRUE(lp.holds());
    Duvoda::AppendFile file;
    long size = 0;
    ASSERT_TRUE(file.open(path, size));
    for (int line = 0; line < 50; ++line) {
        if (line == 25) {
            ASSERT_TRUE(file.open(path, size)); // as a writer follows a roll-over
        }
        EXPECT_FALSE(file.lock()) << "line " << line;
        EXPECT_TRUE(file.appendLine("line\n"));
        file.unlock();
    }
    EXPECT_EQ(file.turnWaits(), 1);
    EXPECT_EQ(readLines(path).size(), 50u);
}

// The writer keeps every line while lp holds the turn; that it waits for
// the turn once only, the test above shows of the file it writes through.
TEST_F(WriterFileTest, AWriterKeepsItsLinesWhileAnotherHoldsTheTurnForGood)
{
    zvtest::writeFile(path, "");
    OtherLockHolder const lp(path, OtherLock::kOpenFileWriteOneByte);
    ASSERT_TRUE(lp.holds());
    auto writer = makeWriter(path);
    for (int i = 0; i < 30; ++i)
        writer->write(Level::Info, "f", i, "held up");
    EXPECT_EQ(readLines(path).size(), 30u);
    EXPECT_TRUE(handler->messages.empty());
}

TEST_F(WriterFileTest, MakesMissingFoldersGroupWritable)
{
    std::string const nested = dir.file("a/b/c/trace.log");
    makeWriter(nested)->write(Level::Info, "f", 1, "line");
    EXPECT_EQ(readLines(nested).size(), 1u);
    struct stat st
    {
    };
    ASSERT_EQ(::stat(dir.file("a/b").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0775u);
}

TEST_F(WriterFileTest, MakeFoldersReportsWhetherAFolderIsThere)
{
    EXPECT_TRUE(zvMakeFolders(dir.file("x/y"), 0775));
    EXPECT_TRUE(zvMakeFolders(dir.file("x/y"), 0775));
    zvtest::writeFile(dir.file("plain"), "");
    EXPECT_FALSE(zvMakeFolders(dir.file("plain"), 0775));
    EXPECT_FALSE(zvMakeFolders(dir.file("plain/below"), 0775));
}

TEST_F(WriterFileTest, RefusesToOpenAnythingButARegularFile)
{
    std::string const target = dir.file("target");
    zvtest::writeFile(target, "precious\n");
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    std::string const fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    for (std::string const& refused : {path, fifo, dir.path()}) {
        try {
            makeWriter(refused);
            ADD_FAILURE() << "opened " << refused;
        } catch (std::runtime_error const& e) {
            EXPECT_STREQ(e.what(), "Failed to open log file!");
        }
    }
    EXPECT_EQ(readAll(target), "precious\n");
}

TEST_F(WriterFileTest, ReopensAtTheNextLineAfterARollOverCouldNotOpen)
{
    long const length = lineLength();
    auto writer = makeWriter(path, 2 * length, 12);
    writer->write(Level::Info, "f", 1, "line");
    // Someone plants a link where the writer reopens after the roll-over.
    std::string const target = dir.file("target");
    zvtest::writeFile(target, "");
    fs::rename(path, dir.file("moved.log"));
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);

    writer->write(Level::Info, "f", 1, "line"); // rolls over, cannot reopen
    writer->write(Level::Info, "f", 1, "lost"); // tries again, still refused
    EXPECT_EQ(readAll(target), "");
    ASSERT_EQ(handler->messages.size(), 2u);
    EXPECT_EQ(handler->messages[0], "WriterFile::write: Failed to open log file!");
    EXPECT_EQ(handler->messages[1], "WriterFile::write: Failed to open log file!");

    fs::remove(path);
    writer->write(Level::Info, "f", 1, "back");
    std::vector<zvtest::TraceLine> const lines = zvtest::readTraceLines(path);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, "back");
    EXPECT_EQ(readLines(dir.file("moved.log")).size(), 2u);
}

TEST_F(WriterFileTest, LinesOfTwoProcessesOnOneFileNeverMix)
{
    std::string const text(300, 'p');
    Duvoda::currentThreadId(); // known before the fork: the child must not inherit it
    auto writeAll = [&](std::string const& message) {
        auto writer = makeWriter(path);
        for (int i = 0; i < 400; ++i)
            writer->write(Level::Info, "f", i, message.c_str());
    };
    pid_t const child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child must never return into the test runner.
        try {
            writeAll("child-" + text);
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    writeAll("parent-" + text);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    std::vector<zvtest::TraceLine> const lines = zvtest::readTraceLines(path);
    ASSERT_EQ(lines.size(), 800u);
    int children = 0;
    for (zvtest::TraceLine const& line : lines) {
        bool const fromChild = line.message == "child-" + text;
        EXPECT_TRUE(fromChild || line.message == "parent-" + text);
        EXPECT_EQ(std::stoll(line.threadId, nullptr, 16), fromChild ? child : ::gettid());
        children += fromChild ? 1 : 0;
    }
    EXPECT_EQ(children, 400);
}

} // namespace
