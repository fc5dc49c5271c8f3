// The TLS filter between a lower I/O object and a session, both scripted
// in memory: pass-through, restarts, bytes left over from a session,
// shutdown, failures and the early-start mark.
#include "ZVSSLIO.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

// A session whose "ciphertext" is plaintext framed by nothing: what is
// written comes out as it is, what is injected is read back.
class FakeSession final : public ZVSSLConnectionIf
{
public:
    FakeSession(std::string& log, int id) : m_log(log), m_id(id) {}
    ~FakeSession() override { m_log += "destroyed " + std::to_string(m_id) + ";"; }

    void SetVerboseLogging(bool) override {}
    int read_plaintext(void* buffer, int size) override
    {
        int const count = std::min(size, static_cast<int>(in.size()));
        std::memcpy(buffer, in.data(), static_cast<std::size_t>(count));
        in.erase(0, static_cast<std::size_t>(count));
        return count;
    }
    int write_plaintext(void const* data, int size) override
    {
        out.append(static_cast<char const*>(data), static_cast<std::size_t>(size));
        outPeak = std::max(outPeak, out.size());
        return size;
    }
    int inject_ciphertext(void const* data, int size) override
    {
        in.append(static_cast<char const*>(data), static_cast<std::size_t>(size));
        return size;
    }
    int extract_ciphertext(void* buffer, int size) override
    {
        int const count = std::min(size, static_cast<int>(out.size()));
        std::memcpy(buffer, out.data(), static_cast<std::size_t>(count));
        out.erase(0, static_cast<std::size_t>(count));
        return count;
    }
    bool want_read() override { return true; }
    bool want_write() override { return !out.empty(); }
    int request_renegotiate() override { return 0; }
    int shutdown(bool) override
    {
        out += "<close>";
        m_closed = true;
        return 0;
    }
    bool shutdown_is_complete() override { return m_closed; }
    bool shutting_down() override { return peerClosed; }
    int extract_buffered_data(void* buffer, int size) override
    {
        int const count = std::min(size, static_cast<int>(leftover.size()));
        std::memcpy(buffer, leftover.data(), static_cast<std::size_t>(count));
        leftover.erase(0, static_cast<std::size_t>(count));
        return count;
    }

    std::string in, out, leftover;
    // The most "ciphertext" that ever waited to be extracted.
    std::size_t outPeak = 0;
    // The peer's close_notify has come: reads give 0 from now on.
    bool peerClosed = false;

private:
    std::string& m_log;
    int m_id;
    bool m_closed = false;
};

class FakeManager final : public ZVSSLConnectionManagerIf
{
public:
    explicit FakeManager(std::string& log) : m_log(log) {}
    ZVSSLConnectionIf* GetConnection() override
    {
        if (!available)
            return nullptr;
        sessions.push_back(new FakeSession(m_log, ++m_made));
        m_log += "made " + std::to_string(m_made) + ";";
        return sessions.back();
    }
    void ReleaseConnection(ZVSSLConnectionIf* connection) override { delete connection; }

    bool available = true;
    std::vector<FakeSession*> sessions;

private:
    std::string& m_log;
    int m_made = 0;
};

// The layers around the filter: the lower I/O object whose operations the
// test completes, the task queue, the notifier and the upper handler.
class Harness final : public ZVIOObjectIf,
                      public ZVUserTaskScheduleIf,
                      public ZVUserTaskCancelIf,
                      public ZVSSLNotifierIf,
                      public ZVIOCompletionHandlerIf
{
public:
    Harness() : manager(log)
    {
        EXPECT_EQ(filter.Initialize(&manager, this, this, 0, this, this, nullptr), 0u);
        EXPECT_EQ(filter.RegisterIOCompletionHandler(this), 0u);
    }
    ~Harness()
    {
        filter.UnRegisterIOCompletionHandler();
        filter.Terminate();
    }

    // Lower layer
    unsigned long RegisterIOCompletionHandler(ZVIOCompletionHandlerIf*) override { return 0; }
    void UnRegisterIOCompletionHandler() override {}
    unsigned long StartRead(unsigned long bytes, void* buffer) override
    {
        lowerRead = {static_cast<char*>(buffer), bytes};
        log += "lower read " + std::to_string(bytes) + ";";
        return 0;
    }
    unsigned long StartWrite(unsigned long bytes, void* buffer) override
    {
        written.append(static_cast<char const*>(buffer), bytes);
        lowerWrite = bytes;
        ++lowerWrites;
        log += "lower write " + std::to_string(bytes) + ";";
        return 0;
    }
    void StartShutdown() override { log += "lower shutdown;"; }
    void completeLowerRead(std::string const& bytes)
    {
        std::memcpy(lowerRead.buffer, bytes.data(), bytes.size());
        lowerRead = {};
        filter.CompleteTask(eRead, true, bytes.size());
    }
    void completeLowerWrite() { filter.CompleteTask(eWrite, true, std::exchange(lowerWrite, 0)); }

    // Tasks
    unsigned long ScheduleTask(ZVTaskIf* task) override
    {
        tasks.push_back(task);
        return 0;
    }
    void CancelUserTask(ZVTaskIf* task) override { std::erase(tasks, task); }
    void runTasks()
    {
        while (!tasks.empty()) {
            ZVTaskIf* task = tasks.front();
            tasks.pop_front();
            task->DoTask();
        }
    }

    // Notifier and upper handler
    void SSLIsStopped() override { log += "stopped;"; }
    void SSLFatalError() override { log += "fatal;"; }
    void CompleteTask(TaskType type, bool success, unsigned long bytes) override
    {
        log += std::string(type == eRead ? "read" : "write") + (success ? " done " : " failed ") +
               std::to_string(bytes) + ";";
        if (type == eWrite && success)
            writesDone.push_back(bytes);
    }
    void AbortTask(TaskType) override {}
    void ShutdownComplete() override { log += "shutdown complete;"; }

    struct Pending
    {
        char* buffer = nullptr;
        unsigned long size = 0;
    };
    std::string log;
    FakeManager manager;
    ZVSSLIO filter;
    Pending lowerRead;
    unsigned long lowerWrite = 0;
    int lowerWrites = 0;
    std::string written;
    std::vector<unsigned long> writesDone;
    std::deque<ZVTaskIf*> tasks;
};

TEST(TlsFilter, WhileOffReadsAndWritesPassThroughUnchangedWithoutATask)
{
    Harness h;
    char buffer[16];
    char text[] = "plain";
    EXPECT_EQ(h.filter.StartWrite(5, text), 0u);
    EXPECT_EQ(h.filter.StartRead(sizeof buffer, buffer), 0u);
    EXPECT_EQ(h.lowerRead.buffer, buffer);
    h.filter.CompleteTask(ZVIOCompletionHandlerIf::eWrite, true, 5);
    h.completeLowerRead("answer");
    EXPECT_TRUE(h.tasks.empty());
    EXPECT_EQ(h.written, "plain");
    EXPECT_EQ(h.log, "lower write 5;lower read 16;write done 5;read done 6;");
}

// A large write under TLS completes a step at a time, each step only once
// the lower layer has taken the ciphertext of the one before: a peer that
// reads slowly holds the writer back, and the session's queue never grows
// past one step, however large the write. A step goes down in a few large
// blocks.
TEST(TlsFilter, ALargeWriteGoesToTheSessionOneStepAtATimeAsTheLowerLayerTakesIt)
{
    unsigned long const step = ZVSSLIO::kPlaintextStep;
    Harness h;
    h.filter.StartSSL();
    std::string body(3 * step + 12345, '\0');
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>(i * 7 % 256);
    unsigned long sent = 0;
    while (sent < body.size()) {
        std::size_t const before = h.writesDone.size();
        ASSERT_EQ(h.filter.StartWrite(body.size() - sent, body.data() + sent), 0u);
        h.runTasks();
        // The peer takes one lower write at a time, until the write is done.
        while (h.writesDone.size() == before) {
            ASSERT_NE(h.lowerWrite, 0u);
            h.completeLowerWrite();
            h.runTasks();
        }
        sent += h.writesDone.back();
    }
    while (h.lowerWrite != 0)
        h.completeLowerWrite();
    EXPECT_EQ(h.writesDone, (std::vector<unsigned long>{step, step, step, 12345}));
    EXPECT_TRUE(h.written == body);
    EXPECT_EQ(h.manager.sessions[0]->outPeak, step);
    EXPECT_LE(h.lowerWrites, 4 * static_cast<int>(h.writesDone.size()));
}

TEST(TlsFilter, ARestartReleasesTheOldSessionOnceItsCloseIsWrittenThenStartsANewOne)
{
    Harness h;
    h.filter.StartSSL();
    h.filter.StartSSL(); // once is enough
    ASSERT_EQ(h.manager.sessions.size(), 1u);
    h.filter.StopSSL(true);
    EXPECT_EQ(h.written, "<close>");
    h.filter.StartSSL(); // while stopping: a restart
    h.log.clear();
    h.completeLowerWrite();
    EXPECT_EQ(h.log, "destroyed 1;stopped;made 2;");
    char text[] = "second";
    EXPECT_EQ(h.filter.StartWrite(6, text), 0u);
    EXPECT_EQ(h.written, "<close>second");
}

TEST(TlsFilter, BytesTheSessionLeftAfterItsCloseGoToTheNextPlainRead)
{
    Harness h;
    h.filter.StartSSL();
    h.manager.sessions[0]->leftover = "after the close";
    h.filter.StopSSL(true);
    h.completeLowerWrite();
    h.log.clear();
    char buffer[5];
    EXPECT_EQ(h.filter.StartRead(sizeof buffer, buffer), 0u);
    h.runTasks();
    EXPECT_EQ(std::string(buffer, 5), "after");
    char rest[64];
    EXPECT_EQ(h.filter.StartRead(sizeof rest, rest), 0u);
    h.runTasks();
    EXPECT_EQ(std::string(rest, 10), " the close");
    EXPECT_EQ(h.log, "read done 5;read done 10;");
}

// After the peer's close_notify nothing on the wire is data any more: what
// the session held behind it and what the socket brings later are
// dropped, every read gives the end, a write fails and TLS stays ended.
TEST(TlsFilter, ThePeersCloseEndsTheStreamAndNothingAfterItIsTaken)
{
    Harness h;
    h.filter.StartSSL();
    h.manager.sessions[0]->peerClosed = true;
    h.manager.sessions[0]->leftover = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nFORGED";
    char buffer[64] = {};
    EXPECT_EQ(h.filter.StartRead(sizeof buffer, buffer), 0u);
    EXPECT_EQ(h.written, "<close>");
    h.log.clear();
    h.completeLowerWrite();
    EXPECT_EQ(h.log, "destroyed 1;stopped;read done 0;");
    EXPECT_TRUE(h.filter.StreamEndedByPeer());
    h.completeLowerRead("HTTP/1.1 200 OK\r\n\r\n");
    h.filter.StartSSL();
    char text[] = "GET /next";
    EXPECT_EQ(h.filter.StartRead(sizeof buffer, buffer), 0u);
    EXPECT_EQ(h.filter.StartWrite(sizeof text - 1, text), 0u);
    h.runTasks();
    EXPECT_EQ(h.log, "destroyed 1;stopped;read done 0;read done 0;write failed 0;");
    EXPECT_EQ(std::string(buffer), "");
    EXPECT_EQ(h.written, "<close>");
    EXPECT_EQ(h.manager.sessions.size(), 1u);
}

// The session's last lower read was started into the filter's own buffer;
// what it brings after the stop is plain data for the upper layer's read.
TEST(TlsFilter, AReadStartedForAStoppedSessionFillsTheNextPlainRead)
{
    Harness h;
    h.filter.StartSSL();
    ASSERT_NE(h.lowerRead.buffer, nullptr);
    h.filter.StopSSL(true);
    h.completeLowerWrite();
    h.log.clear();
    char buffer[16] = {};
    EXPECT_EQ(h.filter.StartRead(sizeof buffer, buffer), 0u);
    h.completeLowerRead("plain");
    h.runTasks();
    EXPECT_EQ(std::string(buffer, 5), "plain");
    EXPECT_EQ(h.log, "read done 5;");
}

TEST(TlsFilter, TheStreamEndingUnderASessionFailsThePendingRead)
{
    Harness h;
    h.filter.StartSSL();
    char buffer[16];
    EXPECT_EQ(h.filter.StartRead(sizeof buffer, buffer), 0u);
    h.log.clear();
    h.filter.CompleteTask(ZVIOCompletionHandlerIf::eRead, true, 0);
    EXPECT_EQ(h.log, "read failed 0;");
}

TEST(TlsFilter, AStartWithoutASessionIsAFatalError)
{
    Harness h;
    h.manager.available = false;
    h.filter.StartSSL();
    EXPECT_EQ(h.log, "fatal;");
}

TEST(TlsFilter, TwoShutdownRequestsBeforeTheLowerOneEndsReportOneCompletion)
{
    Harness h;
    h.filter.StartShutdown();
    h.runTasks();
    h.filter.StartShutdown();
    h.runTasks();
    h.filter.ShutdownComplete();
    h.runTasks();
    h.runTasks();
    EXPECT_EQ(h.log, "lower shutdown;shutdown complete;");
}

TEST(TlsFilter, WithTheWontStartMarkAReadCompletesUpwardsAsItCame)
{
    struct Case
    {
        bool success;
        std::string bytes;
        char const* log;
    };
    for (Case const& c : {Case{true, "0123456789", "read done 10;"}, Case{false, "", "read failed 0;"}}) {
        Harness h;
        h.filter.SSLWontStart();
        char buffer[32] = {};
        EXPECT_EQ(h.filter.StartRead(sizeof buffer, buffer), 0u);
        h.log.clear();
        std::memcpy(h.lowerRead.buffer, c.bytes.data(), c.bytes.size());
        h.filter.CompleteTask(ZVIOCompletionHandlerIf::eRead, c.success, c.success ? c.bytes.size() : 0);
        h.runTasks();
        EXPECT_EQ(h.log, c.log);
        EXPECT_EQ(std::string(buffer, c.bytes.size()), c.bytes);
    }
}

TEST(TlsFilter, InitializeWantsATaskCanceller)
{
    ZVSSLIO filter;
    std::string log;
    FakeManager manager(log);
    EXPECT_EQ(filter.Initialize(&manager, nullptr, nullptr, 0, nullptr, nullptr, nullptr), 5u);
}

} // namespace
