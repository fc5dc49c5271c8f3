/*
 * Drives the shared trace writer from many threads at once and reads the resulting file back
 * through the fixture's lines(). Each message encodes its thread and index and is padded with 200
 * copies of a per-thread letter, so a line torn by, or merged with, another thread's write no
 * longer equals message(thread, index). The first test checks the per-thread order, the session
 * ids and one thread id per thread. The second keeps writers running while the main thread
 * repeatedly stops and restarts tracing, and requires only that whatever lines were written are
 * whole.
 */
#include "TraceFileFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

namespace {

using zvtest::TraceFileTest;
using zvtest::TraceLine;

constexpr int kThreads = 8;
constexpr int kLinesPerThread = 300;

// Long lines make a torn or interleaved write visible.
std::wstring message(int thread, int index)
{
    // For example, thread 2 at index 5 gives "t2 n5 " followed by 200 'c' characters, because the
    // letter is L'a' plus the thread number.
    return L"t" + std::to_wstring(thread) + L" n" + std::to_wstring(index) + L" " + std::wstring(200, L'a' + thread);
}

TEST_F(TraceFileTest, EightThreadsNeverMixWithinALine)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            // The guard sets session id t + 1 on this thread while it lives, so no writer logs
            // session 0 and each line's session id names its writer.
            ZVTrace::ThreadSessionID session(t + 1);
            for (int i = 0; i < kLinesPerThread; ++i)
                trace(eZVSeverityInfo, message(t, i));
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    std::vector<TraceLine> const written = lines();
    // No line may be lost or duplicated: 8 threads × 300 lines = 2400 lines.
    ASSERT_EQ(written.size(), static_cast<std::size_t>(kThreads * kLinesPerThread));
    std::map<int, int> next;              // thread -> next index expected
    std::map<int, std::string> threadIds; // thread -> its id in the lines
    for (TraceLine const& line : written) {
        int thread = -1, index = -1;
        ASSERT_EQ(std::sscanf(line.message.c_str(), "t%d n%d", &thread, &index), 2) << line.message;
        ASSERT_GE(thread, 0);
        ASSERT_LT(thread, kThreads);
        EXPECT_EQ(A2Wstring(line.message), message(thread, index));
        // next[thread] starts at 0 through the map's default insert and must advance by exactly
        // one per line.
        EXPECT_EQ(index, next[thread]++) << "lines of one thread keep their order";
        // The session id column is hexadecimal and must equal the thread index plus one, as set by
        // the guard above.
        EXPECT_EQ(std::stoul(line.sessionId, nullptr, 16), static_cast<unsigned long>(thread + 1));
        // emplace keeps the first thread id seen for each thread, and every later line of that
        // thread must carry the same id.
        auto const known = threadIds.emplace(thread, line.threadId).first;
        EXPECT_EQ(known->second, line.threadId);
    }
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(next[t], kLinesPerThread);
}

TEST_F(TraceFileTest, TracingWhileAnotherThreadStopsAndRestartsIt)
{
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &done] {
            for (int i = 0; !done.load(); ++i) {
                ZVTrace record(true);
                // i % 8 cycles the record through severities 0 to 7, so records of every severity
                // are tried.
                record << ZVSeverity(i % 8);
                // Text is streamed only while the record is tracing, because the main thread may
                // stop tracing at any moment.
                if (record.isTracing())
                    record << message(t, i);
                record.log();
            }
        });
    }
    for (int round = 0; round < 20; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ZVTrace::stopTracing();
        // Twenty stop-and-restart rounds about 2 ms apart, all overlapping with the running
        // writers.
        ZVTrace::restartTracing();
    }
    done = true;
    for (std::thread& thread : threads)
        thread.join();
    std::vector<TraceLine> const written = lines();
    // No count is checked, since records logged while stopped are dropped; at least one line must
    // survive, and every line must be complete.
    EXPECT_FALSE(written.empty());
    for (TraceLine const& line : written) {
        int thread = -1, index = -1;
        ASSERT_EQ(std::sscanf(line.message.c_str(), "t%d n%d", &thread, &index), 2) << line.message;
        EXPECT_EQ(A2Wstring(line.message), message(thread, index));
    }
}

} // namespace
