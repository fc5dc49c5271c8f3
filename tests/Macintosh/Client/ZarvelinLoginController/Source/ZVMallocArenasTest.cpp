#include "ZVMallocArenas.h"

#include "SanitizedBuild.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <latch>
#include <malloc.h>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// The C library's arenas, as its own report of them lists them.
int mallocArenas()
{
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* report = ::open_memstream(&text, &size);
    if (report == nullptr)
        return -1;
    int const written = ::malloc_info(0, report);
    std::fclose(report);
    std::string const xml(text, size);
    std::free(text);
    if (written != 0)
        return -1;
    int arenas = 0;
    for (std::size_t at = xml.find("<heap nr="); at != std::string::npos; at = xml.find("<heap nr=", at + 1))
        ++arenas;
    return arenas;
}

// Threads that allocate while the others still hold theirs, as the pipe
// connections of several jobs do: without a limit each would take an arena
// of its own. This program starts no thread before the test, as the
// controller starts none before its limit.
TEST(MallocArenasTest, ThreadsThatAllocateTogetherShareTwoArenas)
{
#ifdef ZV_TEST_SANITIZED
    GTEST_SKIP() << "a sanitizer's allocator takes the C library's place";
#endif
    zvLimitMallocArenas();
    constexpr int kThreads = 6;
    std::latch allAllocated(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&allAllocated] {
            std::vector<char> held(64 * 1024, 'x');
            allAllocated.arrive_and_wait();
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    int const arenas = mallocArenas();
    EXPECT_GE(arenas, 1);
    EXPECT_LE(arenas, 2);
}

} // namespace
