/*
 * Checks what the trace file holds after each kind of I/O failure: the synchronous task manager's
 * refused second registration, its start on an unregistered handle and its wait time-out, and the
 * socket connector's connect time-out and failed address lookup. Each case clears the trace, runs
 * its action, flushes, reads the whole file back and then looks for lines that must appear and
 * lines that must not. The connect cases rely on a listener that one queued connection already
 * fills, so any further connect to it stays pending until it times out.
 */
#include "IOTestKit.h"
#include "LoopbackListener.h"
#include "TraceFileFixture.h"
#include "ZVIOTaskManager_Sync.h"
#include "ZVResultCodes.h"
#include "ZVSocketConnector.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/socket.h>

namespace {

using zvtest::LoopbackListener;

class IOTrace : public zvtest::TraceFileTest
{
protected:
    // Reads the whole trace file at the fixture's path; callers flush first so that buffered lines
    // are in it.
    std::string traced() const { return zvtest::readAll(path); }
};

// What each failure writes to the trace, and what the connector's trace
// switch holds back: the attempt's lines, never the whole connect's failure.
TEST_F(IOTrace, FailuresAreTracedWithTheirDetails)
{
    // Kept for the whole test together with the connection queued below, so the connect cases that
    // follow stay pending on this port.
    LoopbackListener full(0, 0);
    ZVSocketConnector queued;
    ASSERT_EQ(queued.Connect("127.0.0.1", static_cast<unsigned short>(full.port()), false, 5, nullptr, 0, true),
              eRC_Success);
    // The address text the trace prints for a wait on this listener.
    std::string const pending = "127.0.0.1:" + std::to_string(full.port());
    ZVIOTaskManager_Sync manager;
    zvtest::RecordingHandler handler;
    ZVFdPair pair;
    // Nothing writes to the peer end, so a read registered on the first end never becomes ready
    // and a one-second wait times out.
    ASSERT_TRUE(zvMakeSocketPair(pair, AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC));
    char buffer = 0;
    // Matching is by substring, so an expected line may stop early, as before a pointer's digits
    // after "0x".
    struct Case
    {
        char const* what;
        std::function<void()> act;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    Case const cases[] = {
        {"registered twice",
         [&] {
             // The handle need not be an open descriptor; the trace prints it in hex, 0x1a2b as
             // 1a2b.
             manager.RegisterForIOCompletion(0x1a2b, &handler);
             manager.RegisterForIOCompletion(0x1a2b, &handler);
         },
         {"[ZVIOTaskManager_Sync::RegisterForIOCompletion] returning eRC_IO_HandleAlreadyRegistered.  h = 1a2b, "
          "pHandler = 0x"},
         {}},
        {"unregistered start",
         [&] { manager.StartIO(ZVIOCompletionHandlerIf::eWrite, 0x7f, 3, &buffer); },
         {"[ZVIOTaskManager_Sync::StartIO] returning eRC_IO_HandleNotRegistered.  nTaskType = 1, h = 7f, nBytes = 3, "
          "pBuffer = 0x"},
         {}},
        {"time-out",
         [&] {
             // The manager and handler are shared across cases; this handle is first registered
             // here.
             manager.RegisterForIOCompletion(pair.first.get(), &handler);
             manager.StartIO(ZVIOCompletionHandlerIf::eRead, pair.first.get(), 1, &buffer);
             manager.DoPendingIO(1);
         },
         {"ZVIOTaskManager_Sync::DoPendingIO: operation timed out."},
         {}},
        {"connect time-out, traced",
         [&] { ZVSocketConnector().Connect("127.0.0.1", full.port(), true, 0, nullptr, 0, true); },
         {"[ZVConnectSocketHelper::WaitForConnect] Timed out attempting to connect to " + pending + ".",
          "ResolveAddresses(127.0.0.1, " + std::to_string(full.port()) + ") succeeded.",
          "[ZVSocketConnector::Connect] Failed to connect to server '127.0.0.1'."},
         {}},
        {"connect time-out, untraced",
         [&] { ZVSocketConnector().Connect("127.0.0.1", full.port(), false, 0, nullptr, 0, true); },
         {"[ZVSocketConnector::Connect] Failed to connect to server '127.0.0.1'."},
         {"Timed out attempting", "ResolveAddresses("}},
        {"no such host",
         [&] { ZVSocketConnector().Connect("", 4940, false, 1, nullptr, 0, true); },
         {"[ResolveAddresses] getaddrinfo failed for host:, port: 4940 with error "},
         {}},
    };
    // Clearing first keeps a line from an earlier case from satisfying a later one.
    for (Case const& c : cases) {
        ZVTrace::clearTraceFile();
        c.act();
        // Without the flush, lines still buffered would be missing from the text read back.
        ZVTrace::forceFlush();
        std::string const text = traced();
        for (std::string const& line : c.present)
            EXPECT_NE(text.find(line), std::string::npos) << c.what << ": " << line << "\n" << text;
        for (std::string const& line : c.absent)
            EXPECT_EQ(text.find(line), std::string::npos) << c.what << ": " << line << "\n" << text;
    }
}

} // namespace
