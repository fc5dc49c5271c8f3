/*
 * Tests how ZVIOBuffer's SetLength sizes its storage. A new buffer holds nothing, not even
 * storage. Growth doubles from the initial size up to the step, then rounds up to whole steps.
 * Shrinking halves but never goes below the initial size. Bytes that fit survive each
 * reallocation. A failed request returns 3 and leaves length, capacity, pointer and contents as
 * they were. fill and holdsPattern write and check the byte pattern i*7, so a reallocation that
 * loses or garbles data shows up.
 */
#include "ZVIOBuffer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

// The allocation-failure test asks for more memory than exists; under
// AddressSanitizer and ThreadSanitizer that must come back as null, as it
// does without them.
extern "C" char const* __asan_default_options()
{
    // Sanitizers would otherwise abort on the huge allocation that the "allocation fails" case
    // needs to see fail.
    return "allocator_may_return_null=1";
}

extern "C" char const* __tsan_default_options()
{
    return "allocator_may_return_null=1";
}

namespace {

unsigned long const kMiB = 1024 * 1024;

ZVIOBuffer standardBuffer()
{
    // Initial size 4096, step 16 MiB.
    return ZVIOBuffer(4096, 16 * kMiB);
}

void fill(ZVIOBuffer& buffer, unsigned long length)
{
    ASSERT_EQ(buffer.SetLength(length), 0);
    for (unsigned long i = 0; i < length; ++i)
        buffer.data()[i] = static_cast<unsigned char>(i * 7);
}

bool holdsPattern(ZVIOBuffer const& buffer, unsigned long length)
{
    for (unsigned long i = 0; i < length; ++i)
        if (buffer.data()[i] != static_cast<unsigned char>(i * 7))
            return false;
    return true;
}

} // namespace

TEST(ZVIOBuffer, StartsEmptyAndDoublesFromTheInitialSize)
{
    ZVIOBuffer buffer = standardBuffer();
    EXPECT_EQ(buffer.length(), 0u);
    EXPECT_EQ(buffer.size(), 0u);
    EXPECT_EQ(buffer.data(), nullptr);

    ASSERT_EQ(buffer.SetLength(1), 0);
    EXPECT_EQ(buffer.size(), 4096u);
    buffer.data()[0] = 0x5A;
    // 5000 exceeds 4096, so capacity doubles to 8192 and byte 0 is carried over.
    ASSERT_EQ(buffer.SetLength(5000), 0);
    EXPECT_EQ(buffer.size(), 8192u);
    EXPECT_EQ(buffer.length(), 5000u);
    EXPECT_EQ(buffer.data()[0], 0x5A);
}

TEST(ZVIOBuffer, GrowsInWholeStepsAboveTheStep)
{
    ZVIOBuffer buffer = standardBuffer();
    // Past the 16 MiB step, capacity rounds up to whole steps: 16 MiB+1 gives 32 MiB, and 32 MiB+1
    // gives 48 MiB rather than 64.
    fill(buffer, 16 * kMiB + 1);
    EXPECT_EQ(buffer.size(), 32 * kMiB);
    ASSERT_EQ(buffer.SetLength(24 * kMiB), 0);
    EXPECT_EQ(buffer.size(), 32 * kMiB);
    ASSERT_EQ(buffer.SetLength(32 * kMiB + 1), 0);
    EXPECT_EQ(buffer.size(), 48 * kMiB);
    EXPECT_TRUE(holdsPattern(buffer, 16 * kMiB + 1));
}

TEST(ZVIOBuffer, ShrinksByHalvingButKeepsTheSurvivingBytes)
{
    ZVIOBuffer buffer = standardBuffer();
    fill(buffer, 65536);
    ASSERT_EQ(buffer.size(), 65536u);

    struct Step
    {
        unsigned long length;
        unsigned long capacity;
    };
    // From 65536, 9001 halves down to 16384 because 8192 is too small. Then 20000 and 40000 double
    // back up to 32768 and 65536.
    Step const steps[] = {{9001, 16384}, {20000, 32768}, {40000, 65536}};
    for (Step const& step : steps) {
        ASSERT_EQ(buffer.SetLength(step.length), 0);
        EXPECT_EQ(buffer.size(), step.capacity) << step.length;
        EXPECT_EQ(buffer.length(), step.length);
    }
    EXPECT_TRUE(holdsPattern(buffer, 9001));
}

TEST(ZVIOBuffer, NeverShrinksBelowTheInitialSize)
{
    ZVIOBuffer buffer = standardBuffer();
    ASSERT_EQ(buffer.SetLength(8192), 0);
    // Halving toward 100 stops at the initial 4096.
    ASSERT_EQ(buffer.SetLength(100), 0);
    EXPECT_EQ(buffer.size(), 4096u);
}

TEST(ZVIOBuffer, ZeroSizesActAsOneAndCapacityFollowsEachRequest)
{
    // Sizes of zero behave as one, so with a step of 1 capacity matches each length exactly.
    // Length 0 still keeps one byte.
    ZVIOBuffer buffer(0, 0);
    for (unsigned long length : {5ul, 3ul, 1ul}) {
        ASSERT_EQ(buffer.SetLength(length), 0);
        EXPECT_EQ(buffer.size(), length);
    }
    ASSERT_EQ(buffer.SetLength(0), 0);
    EXPECT_EQ(buffer.size(), 1u);
    EXPECT_EQ(buffer.length(), 0u);
}

TEST(ZVIOBuffer, FailureLeavesTheBufferAsItWas)
{
    struct Case
    {
        unsigned long initial;
        unsigned long step;
        unsigned long request;
        char const* why;
    };
    // The first request is too big for the allocator to give. The second overflows when rounded up
    // to whole 16 MiB steps. The third overflows while doubling from 4096.
    Case const cases[] = {
        {1, 1, ULONG_MAX / 2, "allocation fails"},
        {4096, 16 * kMiB, ULONG_MAX, "blocks times step overflows"},
        {4096, ULONG_MAX, ULONG_MAX - 1, "doubling overflows"},
    };
    for (Case const& c : cases) {
        ZVIOBuffer buffer(c.initial, c.step);
        fill(buffer, 10);
        unsigned char* const before = buffer.data();
        unsigned long const capacity = buffer.size();

        EXPECT_EQ(buffer.SetLength(c.request), 3) << c.why;
        EXPECT_EQ(buffer.length(), 10u) << c.why;
        EXPECT_EQ(buffer.size(), capacity) << c.why;
        EXPECT_EQ(buffer.data(), before) << c.why;
        EXPECT_TRUE(holdsPattern(buffer, 10)) << c.why;
    }
}

TEST(ZVIOBuffer, SetMinSizeWithoutKeepEmptiesOnReallocation)
{
    ZVIOBuffer buffer = standardBuffer();
    fill(buffer, 100);
    // Doubling 4096 twice reaches 16384, the first size above 10000. Without keep, the
    // reallocation drops the 100 bytes and length becomes 0.
    ASSERT_EQ(buffer.SetMinSize(10000, false), 0);
    EXPECT_EQ(buffer.size(), 16384u);
    EXPECT_EQ(buffer.length(), 0u);
}
