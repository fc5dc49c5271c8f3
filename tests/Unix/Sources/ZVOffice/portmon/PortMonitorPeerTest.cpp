// The port monitors against the printer peer, driven the way the backend's
// passthrough copy drives them: a job arrives byte for byte, raw and by LPR
// with its exact control file, in pieces or as a whole file, spooled or with
// its size known; the printer's refusals, silence and closes,
// a printer that is off and a cancel fail the job without sending any of
// it again; the LPR spool is an unnamed private file, gone with the job.
#include "LPRMonitor.h"
#include "LoopbackListener.h"
#include "PeerRun.h"
#include "PortMonitorTiming.h"
#include "RawPortMonitor.h"
#include "ScopedEnv.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;
using zvkumirotest::Peer;
using zvportmontest::loopbackAddress;

namespace {

constexpr long kPiece = 4096;

// How the job reaches the monitor: pieces from memory, or a regular file
// sent whole (the backend's way with a print file).
enum class Feed
{
    kPieces,
    kFile,
};

enum class Stop
{
    kPrinted,
    kOpen,
    kStart,
    kWrite,
    kEnd,
};

std::string randomJob(std::size_t size)
{
    std::mt19937 generator(20261214);
    std::string bytes(size, '\0');
    std::generate(bytes.begin(), bytes.end(), [&] { return static_cast<char>(generator()); });
    return bytes;
}

std::vector<std::filesystem::path> entries(std::filesystem::path const& folder, std::string const& prefix = "")
{
    std::vector<std::filesystem::path> found;
    for (auto const& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(prefix))
            found.push_back(entry.path());
    return found;
}

std::string const& spoolParent()
{
    static zvtest::TempDir const folder;
    return folder.path();
}

// The monitors' spool folders under the temporary folder (the peer's and
// the test's own folders are there too).
std::vector<std::filesystem::path> spoolFolders()
{
    return entries(spoolParent(), "zvpmon-");
}

// This process's descriptors of files in the folder that have no name
// there (O_TMPFILE, or unlinked), as /proc paths that open them again.
std::vector<std::filesystem::path> openUnnamedFilesIn(std::string const& folder)
{
    std::vector<std::filesystem::path> found;
    for (auto const& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        std::string const target = std::filesystem::read_symlink(entry.path(), error).string();
        if (!error && target.starts_with(folder + "/") && target.ends_with(" (deleted)"))
            found.push_back(entry.path());
    }
    return found;
}

class PortMonitorPeerTest : public ::testing::Test
{
protected:
    // The backend's order of calls; where the job stopped.
    Stop print(ZVPortMonitorIf& monitor, std::string const& job, std::string const& title = "Budget.pdf",
               Feed feed = Feed::kPieces)
    {
        if (!monitor.openPort(loopbackAddress()))
            return Stop::kOpen;
        if (!monitor.startDocPort("alice", title))
            return Stop::kStart;
        if (!(feed == Feed::kPieces ? writePieces(monitor, job) : writeFile(monitor, job)))
            return Stop::kWrite;
        if (!monitor.endDocPort())
            return Stop::kEnd;
        monitor.closePort();
        return Stop::kPrinted;
    }

    static bool writePieces(ZVPortMonitorIf& monitor, std::string const& job)
    {
        for (std::size_t at = 0; at < job.size(); at += kPiece) {
            long const length = std::min<long>(kPiece, static_cast<long>(job.size() - at));
            if (monitor.writeDocPort(reinterpret_cast<unsigned char const*>(job.data() + at), length) == 0)
                return false;
        }
        return true;
    }

    bool writeFile(ZVPortMonitorIf& monitor, std::string const& job)
    {
        zvtest::writeFile(files.file("job"), job);
        ZVScopedFd const file(::open(files.file("job").c_str(), O_RDONLY | O_CLOEXEC));
        auto const length = static_cast<long long>(job.size());
        return file && monitor.writeDocPortFile(file.get(), length) == length;
    }

    void startPrinter(char const* mode, std::string const& script, char const* port = "0",
                      std::vector<std::string> extra = {})
    {
        std::vector<std::string> options = {"--mode", mode, "--port", port, "--out", jobs.path()};
        options.insert(options.end(), extra.begin(), extra.end());
        printer.reset(); // its port may be the next one's
        printer = std::make_unique<Peer>("printer_peer.py", script, options);
        ASSERT_TRUE(printer->ready());
        // The peer names its port before it listens.
        ASSERT_TRUE(printer->awaitLog("listening"));
    }

    std::unique_ptr<LPRMonitor> lprMonitor(long long dataSize = 0)
    {
        return std::make_unique<LPRMonitor>("lp", "ws1", dataSize, false, false);
    }

    zvportmontest::ShortTimings timings{5s};
    zvtest::ScopedEnv tmpdir{"TMPDIR", spoolParent().c_str()};
    zvtest::TempDir jobs;
    zvtest::TempDir files;
    std::unique_ptr<Peer> printer;
};

TEST_F(PortMonitorPeerTest, ARawJobArrivesByteForByteOnOneConnection)
{
    std::string const job = randomJob(5 << 20);
    for (Feed const feed : {Feed::kPieces, Feed::kFile}) {
        startPrinter("raw", "{}");
        {
            RawPortMonitor monitor(printer->port(), false);
            EXPECT_EQ(print(monitor, job, "Budget.pdf", feed), Stop::kPrinted);
        }
        ASSERT_TRUE(printer->awaitLog("job", {"\"complete\": true"}));
        EXPECT_EQ(printer->log("connected").size(), 1u);
        EXPECT_TRUE(zvtest::readAll(jobs.file("job-1.raw")) == job);
    }
}

TEST_F(PortMonitorPeerTest, AnLprJobArrivesWithItsExactControlFileAndData)
{
    struct LprCase
    {
        char const* name;
        bool sizeKnown;
        Feed feed;
    };
    LprCase const cases[] = {
        {"spooled", false, Feed::kPieces},
        {"size known, in pieces", true, Feed::kPieces},
        {"size known, whole file", true, Feed::kFile},
    };
    std::string const job = randomJob(5 << 20);
    std::string const title = "Q1\nreport\r\x7f" + std::string(300, 'x');
    std::string const cleanTitle = "Q1report" + std::string(300, 'x');
    std::string const control =
        "Hws1\nPalice\nJ" + cleanTitle.substr(0, 99) + "\nldfA001ws1\nUdfA001ws1\nN" + cleanTitle.substr(0, 132) + "\n";
    for (LprCase const& c : cases) {
        startPrinter("lpr", "{}", "515");
        {
            // With the size known nothing is spooled: a spool could not
            // even be made here.
            zvtest::ScopedEnv noSpool{"TMPDIR", c.sizeKnown ? files.file("missing").c_str() : spoolParent().c_str()};
            std::unique_ptr<LPRMonitor> monitor = lprMonitor(c.sizeKnown ? static_cast<long long>(job.size()) : 0);
            EXPECT_EQ(print(*monitor, job, title, c.feed), Stop::kPrinted) << c.name;
        }
        ASSERT_TRUE(printer->awaitLog("job", {"\"complete\": true"})) << c.name;
        EXPECT_EQ(zvtest::readAll(jobs.file("job-1-control-1")), control) << c.name;
        EXPECT_TRUE(zvtest::readAll(jobs.file("job-1-data-1")) == job) << c.name;
        EXPECT_TRUE(printer->awaitLog("command", {"\"queue\": \"lp\""})) << c.name;
        EXPECT_TRUE(
            printer->awaitLog("command", {"\"name\": \"cfA001ws1\"", "\"count\": " + std::to_string(control.size())}))
            << c.name;
        EXPECT_TRUE(printer->awaitLog("command", {"\"name\": \"dfA001ws1\"", "\"count\": 5242880"})) << c.name;
        EXPECT_EQ(printer->log("connected").size(), 1u) << c.name;
        EXPECT_TRUE(spoolFolders().empty()) << c.name;
    }
}

TEST_F(PortMonitorPeerTest, AnLprFileOfAnotherSizeThanAnnouncedIsRefusedBeforeThePrinterHearsOfIt)
{
    struct SizeCase
    {
        char const* name;
        long long announced;
    };
    std::string const job = randomJob(100000);
    SizeCase const cases[] = {
        {"unknown", 0},
        {"smaller", static_cast<long long>(job.size()) - 1},
        {"larger", static_cast<long long>(job.size()) + 1},
    };
    startPrinter("lpr", "{}", "515");
    for (SizeCase const& c : cases) {
        std::unique_ptr<LPRMonitor> monitor = lprMonitor(c.announced);
        EXPECT_EQ(print(*monitor, job, "Budget.pdf", Feed::kFile), Stop::kWrite) << c.name;
    }
    EXPECT_TRUE(printer->log("connected").empty());
    EXPECT_TRUE(spoolFolders().empty());
}

TEST_F(PortMonitorPeerTest, TheLprSpoolIsAnUnnamedPrivateFileWhileTheJobRuns)
{
    auto const before = entries(spoolParent());
    std::unique_ptr<LPRMonitor> monitor = lprMonitor();
    ASSERT_TRUE(monitor->openPort(loopbackAddress()));
    ASSERT_TRUE(monitor->startDocPort("alice", "a"));
    unsigned char const piece[] = "%!PS\n";
    ASSERT_EQ(monitor->writeDocPort(piece, 5), 5);
    EXPECT_EQ(entries(spoolParent()), before) << "the spool has a name";
    std::vector<std::filesystem::path> const spools = openUnnamedFilesIn(spoolParent());
    ASSERT_EQ(spools.size(), 1u);
    struct stat status = {};
    ASSERT_EQ(::stat(spools.front().c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(zvtest::readAll(spools.front()), "%!PS\n");
    monitor.reset();
    EXPECT_TRUE(openUnnamedFilesIn(spoolParent()).empty());
}

// The abort subcommand goes only into a job the printer accepted: sent
// after a receive-job command the printer refused (or never answered), its
// bytes are the top-level command that prints the waiting jobs of a queue
// without a name.
TEST_F(PortMonitorPeerTest, AnLprStepThePrinterDoesNotAcknowledgeWithOneZeroByteFailsTheJob)
{
    struct RefusalCase
    {
        char const* step;
        char const* answer;
        // The printer read an abort subcommand (after a refused receive-file
        // line it takes what follows for the file, and a silent one waits).
        bool aborted;
    };
    RefusalCase const cases[] = {
        {"receive-job", "1", false},
        {"receive-job", "\"silence\"", false},
        {"receive-job", "\"close\"", false},
        {"control-command", "1", false},
        {"control-file", "1", true},
        {"data-command", "255", false},
        {"data-file", "1", true},
        {"control-file", "\"silence\"", false},
        {"data-file", "\"silence\"", false},
        {"data-file", "\"close\"", false},
    };
    for (RefusalCase const& c : cases) {
        std::string const name = std::string(c.step) + " " + c.answer;
        startPrinter("lpr", std::string("[{\"acks\": {\"") + c.step + "\": " + c.answer + "}}]", "515");
        {
            std::unique_ptr<LPRMonitor> monitor = lprMonitor();
            EXPECT_EQ(print(*monitor, randomJob(100000)), Stop::kEnd) << name;
        }
        EXPECT_TRUE(printer->awaitLog("job")) << name;
        EXPECT_EQ(printer->log("connected").size(), 1u) << name;
        EXPECT_EQ(printer->log("command", {"\"step\": \"abort-job\""}).size(), c.aborted ? 1u : 0u) << name;
        EXPECT_TRUE(spoolFolders().empty()) << name;
    }
}

TEST_F(PortMonitorPeerTest, AJobForAPrinterThatIsOffEndsAfterTheBound)
{
    struct OffCase
    {
        char const* name;
        std::unique_ptr<ZVPortMonitorIf> monitor;
        Stop stop;
    };
    int closed = 0;
    ZVScopedFd const held = zvtest::holdClosedPort(closed);
    OffCase cases[] = {
        {"raw", std::make_unique<RawPortMonitor>(closed, false), Stop::kStart},
        {"lpr", lprMonitor(), Stop::kEnd},
    };
    for (OffCase& c : cases) {
        zvportmontest::pauses().clear();
        EXPECT_EQ(print(*c.monitor, randomJob(10000)), c.stop) << c.name;
        EXPECT_EQ(zvportmontest::pauses(), (std::vector<std::chrono::milliseconds>{15ms, 15ms})) << c.name;
        c.monitor.reset();
    }
    EXPECT_TRUE(spoolFolders().empty());
}

TEST_F(PortMonitorPeerTest, ARawJobThePrinterCutsShortFailsAndIsNotSentAgain)
{
    for (Feed const feed : {Feed::kPieces, Feed::kFile}) {
        startPrinter("raw", "[{\"close_after\": 100000}]");
        {
            RawPortMonitor monitor(printer->port(), false);
            EXPECT_EQ(print(monitor, randomJob(5 << 20), "Budget.pdf", feed), Stop::kWrite);
        }
        ASSERT_TRUE(printer->awaitLog("job"));
        EXPECT_EQ(printer->log("connected").size(), 1u);
    }
}

TEST_F(PortMonitorPeerTest, AnEmptyLprJobSucceedsWithoutContactingThePrinter)
{
    startPrinter("lpr", "{}", "515");
    {
        std::unique_ptr<LPRMonitor> monitor = lprMonitor();
        EXPECT_EQ(print(*monitor, ""), Stop::kPrinted);
    }
    EXPECT_TRUE(printer->log("connected").empty());
    EXPECT_TRUE(spoolFolders().empty());
}

TEST_F(PortMonitorPeerTest, ACancelEndsAJobThatThePrinterTakesSlowly)
{
    struct CancelCase
    {
        char const* mode;
        char const* port;
        Stop stop;
    };
    for (CancelCase const c : {CancelCase{"raw", "0", Stop::kWrite}, CancelCase{"lpr", "515", Stop::kEnd}}) {
        zvportmontest::ShortTimings cancelTimings{5s};
        startPrinter(c.mode, "{\"otherwise\": {\"read_size\": 4096, \"read_pause\": 0.05}}", c.port,
                     {"--receive-buffer", "4096"});
        std::unique_ptr<ZVPortMonitorIf> monitor;
        if (c.port == std::string("515"))
            monitor = lprMonitor();
        else
            monitor = std::make_unique<RawPortMonitor>(printer->port(), false);
        cancelTimings.cancelAfter(300ms);
        EXPECT_EQ(print(*monitor, randomJob(5 << 20)), c.stop) << c.mode;
        EXPECT_EQ(gError, kZVCupsJobCancelled) << c.mode;
        monitor.reset();
        EXPECT_TRUE(spoolFolders().empty()) << c.mode;
        // A busy machine may cancel before the connection is made; never
        // is the job sent again on a second one.
        EXPECT_LE(printer->log("connected").size(), 1u) << c.mode;
    }
}

} // namespace
