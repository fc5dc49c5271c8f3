/*
 * Checks that zvTraceWStrWStrSetMap writes a heading record, then one record per key and member,
 * in the sorted order of map and set, all under the enclosing tracer's function. An empty map with
 * an empty heading writes nothing.
 */
#include "ZVTraceSetMap.h"
#include "TraceFileFixture.h"
#include "ZVTraceFunction.h"

#include <gtest/gtest.h>

namespace {

using zvtest::TraceFileTest;

TEST_F(TraceFileTest, MapOfSetsIsOneRecordPerPairInOrder)
{
    std::map<std::wstring, std::set<std::wstring>> const map{{L"q2", {L"b", L"a"}}, {L"q1", {L"c"}}};
    {
        ZVTraceFunction tracer(L"Queues", eFuncRetVoid, nullptr, true);
        zvTraceWStrWStrSetMap(tracer, map, L"Queue users:", L"queue", L"user");
        zvTraceWStrWStrSetMap(tracer, {}, L"", L"queue", L"user");
    }
    std::vector<zvtest::TraceLine> const written = lines();
    ASSERT_EQ(written.size(), 6u); // enter, heading, three pairs, exit
    EXPECT_EQ(written[1].message, "Queue users:");
    // q1 sorts before q2 and "a" before "b", so the order of the literal does not matter.
    EXPECT_EQ(written[2].message, "queue='q1' user='c'.");
    EXPECT_EQ(written[3].message, "queue='q2' user='a'.");
    EXPECT_EQ(written[4].message, "queue='q2' user='b'.");
    for (zvtest::TraceLine const& line : written)
        EXPECT_EQ(line.function, "Queues");
}

} // namespace
