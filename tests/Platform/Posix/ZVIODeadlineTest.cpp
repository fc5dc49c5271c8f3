// The thread's deadline: nested scopes keep the nearer one, a scope's end
// brings the outer one back, a limit of 0 sets none, and waits are cut to
// what is left.
#include "ZVIODeadline.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// Each case opens an outer scope and an inner one inside it, then checks the time left inside both
// and again after the inner scope closes.
TEST(ZVIODeadline, NestedScopesKeepTheNearerDeadlineAndGiveTheOuterOneBack)
{
    // A limit of 0 sets no deadline, and mostLeftInside is the nearer of the nonzero limits. For
    // example, 60s outside and 2s inside give 2s, while 2s outside and 0 inside keep 2s.
    struct Case
    {
        char const* name;
        milliseconds outer;
        milliseconds inner;
        milliseconds mostLeftInside; // at most this much left inside both
        bool deadlineInside;
    } const cases[] = {
        {"no deadline at all", 0ms, 0ms, 0ms, false},
        {"the inner one alone", 0ms, 2s, 2s, true},
        {"an inner 0 keeps the outer one", 2s, 0ms, 2s, true},
        {"a later inner one does not extend the outer one", 2s, 60s, 2s, true},
        {"a nearer inner one holds", 60s, 2s, 2s, true},
    };
    for (Case const& c : cases) {
        EXPECT_FALSE(zvIODeadlineLeft()) << c.name;
        {
            ZVIODeadlineScope const outer(c.outer);
            std::optional<milliseconds> const outerLeft = zvIODeadlineLeft();
            {
                ZVIODeadlineScope const inner(c.inner);
                std::optional<milliseconds> const left = zvIODeadlineLeft();
                ASSERT_EQ(left.has_value(), c.deadlineInside) << c.name;
                if (left) {
                    EXPECT_LE(*left, c.mostLeftInside) << c.name;
                    // The lower bound allows up to a second between setting the scope and reading
                    // it. With mostLeftInside at 2s, the time left must lie in (1s, 2s].
                    EXPECT_GT(*left, c.mostLeftInside - 1s) << c.name;
                }
            }
            std::optional<milliseconds> const back = zvIODeadlineLeft();
            ASSERT_EQ(back.has_value(), outerLeft.has_value()) << c.name;
            if (back) {
                // Time has passed since outerLeft was read, so the outer deadline that comes back
                // can only have as much left, never more.
                EXPECT_LE(*back, *outerLeft) << c.name;
            }
        }
    }
}

TEST(ZVIODeadline, AWaitIsCutToWhatIsLeftAndNothingIsLeftOncePassed)
{
    // -1ms stands for an unlimited wait. Outside any scope, it and 5s both come back unchanged.
    EXPECT_EQ(zvIODeadlineCut(-1ms), -1ms) << "no deadline: no limit stays no limit";
    EXPECT_EQ(zvIODeadlineCut(5s), 5s);
    ZVIODeadlineScope const deadline(100ms);
    EXPECT_LE(zvIODeadlineCut(-1ms), 100ms);
    EXPECT_GE(zvIODeadlineCut(-1ms), 0ms);
    EXPECT_LE(zvIODeadlineCut(5s), 100ms);
    // A wait shorter than what is left stays as it is: 10ms is under the roughly 100ms left.
    EXPECT_EQ(zvIODeadlineCut(10ms), 10ms);
    EXPECT_FALSE(zvIODeadlinePassed());
    // Sleeping 150ms carries the thread past its 100ms deadline, so every wait is then cut to 0,
    // even an unlimited one.
    std::this_thread::sleep_for(150ms);
    EXPECT_TRUE(zvIODeadlinePassed());
    EXPECT_EQ(zvIODeadlineCut(5s), 0ms);
    EXPECT_EQ(zvIODeadlineCut(-1ms), 0ms);
}

// The deadline is the thread's own: another thread's requests keep theirs.
TEST(ZVIODeadline, AnotherThreadSeesNoDeadline)
{
    ZVIODeadlineScope const deadline(1s);
    bool seen = true;
    // The thread is joined before seen is read. seen starts true, so only a reported absence of a
    // deadline turns it false.
    std::thread([&] { seen = zvIODeadlineLeft().has_value(); }).join();
    EXPECT_FALSE(seen);
    EXPECT_TRUE(zvIODeadlineLeft());
}

} // namespace
