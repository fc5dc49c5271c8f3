// A process's start, read from the kernel's record of it.
#include "ZVProcessStart.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Fields 3 to 21 of a stat line, then the start (22) and more.
std::string statLine(std::string const& name, std::string const& start)
{
    return "4242 (" + name + ") S 1 4242 4242 0 -1 4194560 1 0 0 0 0 0 0 0 20 0 1 0 " + start + " 10428416 200 0\n";
}

TEST(ZVProcessStart, TheStartIsTheFieldAfterTheNameWhateverTheNameHolds)
{
    struct Case
    {
        char const* what;
        std::string line;
        std::optional<unsigned long long> ticks;
    } const cases[] = {
        {"a plain name", statLine("cupsd", "97708"), 97708},
        {"blanks and parentheses in the name", statLine("a) S 1 2 (b", "97708"), 97708},
        {"the start last on the line", "1 (x) S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 55", 55},
        {"a line cut before the start", "1 (x) S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0", std::nullopt},
        {"no name", "1 x S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 55 0", std::nullopt},
        {"a start that is not a number", statLine("x", "5x"), std::nullopt},
        {"a start too large", statLine("x", "99999999999999999999999"), std::nullopt},
        {"two blanks between fields", "1 (x)  S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 55 0", std::nullopt},
        {"nothing", "", std::nullopt},
    };
    for (Case const& c : cases)
        EXPECT_EQ(zvProcessStartTicks(c.line), c.ticks) << c.what;
}

// A child started now is seen to start now (within the kernel's tick and
// the time the test takes), later than this process, and one that has
// gone has no start.
TEST(ZVProcessStart, AChildStartedNowStartedNow)
{
    auto const before = std::chrono::system_clock::now();
    pid_t const child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    std::optional<std::chrono::system_clock::time_point> const started = zvProcessStartTime(child);
    auto const after = std::chrono::system_clock::now();
    ::kill(child, SIGKILL);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    ASSERT_TRUE(started.has_value());
    // The kernel counts in ticks of 10 ms.
    EXPECT_GE(*started, before - std::chrono::milliseconds(20));
    EXPECT_LE(*started, after + std::chrono::milliseconds(20));
    std::optional<std::chrono::system_clock::time_point> const self = zvProcessStartTime(::getpid());
    ASSERT_TRUE(self.has_value());
    EXPECT_LE(*self, *started);
    EXPECT_FALSE(zvProcessStartTime(child).has_value());
}

} // namespace
