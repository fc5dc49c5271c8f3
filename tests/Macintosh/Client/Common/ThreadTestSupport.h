#pragma once
// Shared by the worker-thread tests: the number of threads the process
// runs, and a wait for a condition that another thread makes true.
#include <chrono>
#include <filesystem>
#include <functional>
#include <iterator>
#include <thread>

namespace zvtest {

inline long threadCount();

// The count to compare with after a test's threads are gone: taken after
// one thread has come and gone, so a helper thread that a sanitizer starts
// with the first thread is already there.
inline long baselineThreadCount()
{
    std::thread([] {}).join();
    return threadCount();
}

inline long listedThreads()
{
    return static_cast<long>(
        std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator()));
}

// The count once no thread has come or gone for 20 ms (or after five
// seconds of change): a joined thread's task stays listed for a moment
// after the join returns, longer on a loaded machine.
inline long threadCount()
{
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    long count = listedThreads();
    for (int unchanged = 0; unchanged < 10 && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        long const now = listedThreads();
        unchanged = now == count ? unchanged + 1 : 0;
        count = now;
    }
    return count;
}

// Polls until the condition holds; false when five seconds pass first.
inline bool eventually(std::function<bool()> const& condition)
{
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace zvtest
