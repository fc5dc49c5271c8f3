// The printer connection: connect loops that end after their bound or at
// once on a cancel, the hold-port-open thread, and waits that a cancel ends.
#include "ZVNetworkInfo.h"
#include "LoopbackListener.h"
#include "PortMonitorTiming.h"
#include "RawPortMonitor.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
using zvportmontest::loopbackAddress;
using zvportmontest::pauses;

namespace {

TEST(ZVNetworkInfoTest, AConnectToAPrinterThatIsOffEndsAfterItsBoundOrAtOnceOnACancel)
{
    // One bound: how many connect attempts are allowed, whether a cancel is already set, and the
    // pauses the loop must record.
    struct BoundCase
    {
        char const* name;
        bool cancelled;
        unsigned attempts;
        std::vector<std::chrono::milliseconds> pauses;
    };
    // Pauses come only between attempts. Three attempts give two 15 ms pauses (the
    // connectRetryPause from ShortTimings) and one attempt gives none. With the cancel set, three
    // allowed attempts also give no pause, while lastError is still expected to be ECONNREFUSED.
    for (BoundCase const& c : {BoundCase{"three attempts", false, 3, {15ms, 15ms}},
                               BoundCase{"one attempt", false, 1, {}}, BoundCase{"cancelled", true, 3, {}}}) {
        zvportmontest::ShortTimings timings;
        // Starting from the current timing keeps the short values ShortTimings set and changes
        // only the attempt count.
        ZVPortMonitorTiming timing = zvPortMonitorTiming();
        timing.connectAttempts = c.attempts;
        zvPortMonitorSetTiming(timing);
        // ShortTimings' destructor at the end of each case sets gError back to 0, so this cancel
        // does not reach the next case.
        if (c.cancelled)
            gError = kZVCupsJobCancelled;
        int closed = 0;
        ZVScopedFd const held = zvtest::holdClosedPort(closed);
        ZVNetworkInfo network;
        network.SetSocketAddress(loopbackAddress(), static_cast<unsigned short>(closed), 0);
        EXPECT_FALSE(network.ConnectSocket()) << c.name;
        EXPECT_FALSE(network.connected()) << c.name;
        EXPECT_EQ(network.lastError(), ECONNREFUSED) << c.name;
        EXPECT_EQ(pauses(), c.pauses) << c.name;
    }
}

TEST(ZVNetworkInfoTest, TheHoldPortOpenThreadMakesTheConnectionTheJobThenUses)
{
    zvportmontest::ShortTimings timings;
    zvtest::LoopbackListener listener({zvtest::ListenerStep::accept(), zvtest::ListenerStep::read(5)});
    // The listener accepts one connection and reads five bytes from it. Getting hello there shows
    // the job was written on the connection made with the second argument true.
    RawPortMonitor monitor(static_cast<unsigned long>(listener.port()), true);
    ASSERT_TRUE(monitor.openPort(loopbackAddress()));
    ASSERT_TRUE(monitor.startDocPort("alice", "a"));
    unsigned char const job[] = {'h', 'e', 'l', 'l', 'o'};
    EXPECT_EQ(monitor.writeDocPort(job, 5), 5);
    EXPECT_TRUE(monitor.endDocPort());
    EXPECT_TRUE(monitor.closePort());
    EXPECT_EQ(listener.received(), "hello");
}

TEST(ZVNetworkInfoTest, ACancelEndsASendThatThePrinterDoesNotRead)
{
    // 64 MiB is far more than the socket buffers hold, so with a peer that never reads, the send
    // blocks until the SIGTERM from cancelAfter comes. After it the test expects gError to hold
    // kZVCupsJobCancelled.
    std::string const job(64 << 20, 'x');
    zvtest::TempDir folder;
    zvtest::writeFile(folder.file("job"), job);
    ZVScopedFd const file(::open(folder.file("job").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(file);
    struct SendCase
    {
        char const* name;
        // Captureless lambdas convert to this pointer. The int is the open job file, unused when
        // sending from memory.
        long long (*send)(ZVNetworkInfo&, std::string const&, int);
    };
    SendCase const cases[] = {
        {"from memory",
         [](ZVNetworkInfo& network, std::string const& bytes, int) -> long long {
             return network.PrinterSend(bytes.data(), static_cast<int>(bytes.size()), 0);
         }},
        {"from a file",
         [](ZVNetworkInfo& network, std::string const& bytes, int from) {
             return network.PrinterSendFile(from, static_cast<long long>(bytes.size()), 0);
         }},
    };
    for (SendCase const& c : cases) {
        zvportmontest::ShortTimings timings;
        zvtest::LoopbackListener listener;
        ZVNetworkInfo network;
        network.SetSocketAddress(loopbackAddress(), static_cast<unsigned short>(listener.port()), 0);
        ASSERT_TRUE(network.ConnectSocket()) << c.name;
        // Accepted and kept open but never read, so the connection stays up while its buffers
        // fill.
        ZVScopedFd const printer = listener.accept(); // held, never read
        timings.cancelAfter(100ms);
        // Any count short of the whole job passes, since the exact amount depends on buffer sizes.
        EXPECT_LT(c.send(network, job, file.get()), static_cast<long long>(job.size())) << c.name;
        EXPECT_EQ(gError, kZVCupsJobCancelled) << c.name;
    }
}

TEST(ZVNetworkInfoTest, AFileGoesFromItsOffsetAndASendEndsWhereTheFileEnds)
{
    std::string job(300000, '\0');
    // The byte at position at is at*7 + at/251, so data from a wrong offset does not match. At
    // 1000 this is 7000 + 3, whose low byte is 91.
    for (std::size_t at = 0; at < job.size(); ++at)
        job[at] = static_cast<char>(at * 7 + at / 251);
    zvtest::TempDir folder;
    zvtest::writeFile(folder.file("job"), job);
    struct FileCase
    {
        char const* name;
        long long offset;
        long long length;
        long long sent;
    };
    long long const size = static_cast<long long>(job.size());
    // 'longer than the file' asks for 305000 bytes but only 300000 exist, so 300000 are sent;
    // 'nothing' sends 0.
    FileCase const cases[] = {
        {"whole", 0, size, size},  {"from the middle", 1000, size - 1000, size - 1000},
        {"part", 5, 70000, 70000}, {"longer than the file", 0, size + 5000, size},
        {"nothing", 0, 0, 0},
    };
    for (FileCase const& c : cases) {
        zvportmontest::ShortTimings timings;
        ZVScopedFd const file(::open(folder.file("job").c_str(), O_RDONLY | O_CLOEXEC));
        // PrinterSendFile starts at the descriptor's current offset, which is set here.
        ASSERT_EQ(::lseek(file.get(), c.offset, SEEK_SET), c.offset) << c.name;
        zvtest::LoopbackListener listener({zvtest::ListenerStep::accept(), zvtest::ListenerStep::read(job.size())});
        ZVNetworkInfo network;
        network.SetSocketAddress(loopbackAddress(), static_cast<unsigned short>(listener.port()), 0);
        ASSERT_TRUE(network.ConnectSocket()) << c.name;
        EXPECT_EQ(network.PrinterSendFile(file.get(), c.length, 0), c.sent) << c.name;
        // The file offset must advance by exactly what was sent: 1000 + 299000 ends at 300000, and
        // 5 + 70000 ends at 70005.
        EXPECT_EQ(::lseek(file.get(), 0, SEEK_CUR), c.offset + c.sent) << c.name;
        network.CloseSocket();
        EXPECT_TRUE(listener.received() ==
                    job.substr(static_cast<std::size_t>(c.offset), static_cast<std::size_t>(c.sent)))
            << c.name;
    }
}

TEST(ZVNetworkInfoTest, AReadFromASilentPrinterGivesUpAfterItsBound)
{
    zvportmontest::ShortTimings timings;
    zvtest::LoopbackListener listener;
    ZVNetworkInfo network;
    network.SetSocketAddress(loopbackAddress(), static_cast<unsigned short>(listener.port()), 0);
    ASSERT_TRUE(network.ConnectSocket());
    ZVScopedFd const printer = listener.accept(); // held, never written
    char answer = 0;
    int received = 7;
    auto const start = std::chrono::steady_clock::now();
    // With readGiveUp at ShortTimings' 200 ms default, GetInput returns false and resets received
    // from 7 to 0.
    EXPECT_FALSE(network.GetInput(&answer, 1, received, 0));
    EXPECT_EQ(received, 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
}

TEST(ZVNetworkInfoTest, WithoutAConnectionNothingIsSentOrRead)
{
    zvportmontest::ShortTimings timings;
    ZVNetworkInfo network;
    char buffer[4] = {};
    int received = 7;
    // With no connection both sends return 0, even from descriptor 0, GetInput sets received to 0,
    // and CloseSocket still returns true.
    EXPECT_EQ(network.PrinterSend("abc", 3, 0), 0);
    EXPECT_EQ(network.PrinterSendFile(0, 3, 0), 0);
    EXPECT_FALSE(network.GetInput(buffer, sizeof buffer, received, 0));
    EXPECT_EQ(received, 0);
    EXPECT_TRUE(network.CloseSocket());
}

} // namespace
