/*
 * Round-trip tests. EveryField, with optionals absent and present, is written and read back in
 * both strict and non-strict mode. The copy must compare equal and serialize to identical text.
 * Reading a record whose optionals are absent must also clear stale values. Fixed and
 * pseudo-random finite doubles must survive writing and reading bit for bit.
 */
#include "TestRecords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace TestRecords;
using namespace std::chrono_literals;

namespace {

// Each integer field is set to its extreme, and the strings hold every kind of byte the writer
// escapes or passes through.
EveryField ExtremeRecord()
{
    EveryField record;
    record.flag = true;
    record.small = std::numeric_limits<short>::min();
    record.port = std::numeric_limits<unsigned short>::max();
    record.count = std::numeric_limits<int>::min();
    record.code = std::numeric_limits<unsigned int>::max();
    record.offset = std::numeric_limits<long>::min();
    record.size = std::numeric_limits<unsigned long>::max();
    record.big = std::numeric_limits<long long>::min();
    record.huge = std::numeric_limits<unsigned long long>::max();
    record.ratio = -0.1;
    // The explicit length 35 keeps the embedded nul and everything after it.
    record.name = std::string("quote\" back\\ tab\t nul\0 ctl\x1f del\x7f \xc3\xa9", 35);
    // Includes a character outside the Basic Multilingual Plane, which takes a surrogate pair
    // where wchar_t is 16 bits.
    record.title = L"\u00e9\u20ac\U0001F600 wide";
    record.service = {7, "directory"};
    record.services = {{1, "a"}, {2, ""}};
    record.tags = {"x", "", "z"};
    record.roles = {{"billing", {"read", "write"}}, {"empty", {}}};
    // A microsecond count, so the time point must keep its sub-second digits.
    record.when = TimePoint(1458523506123456us);
    return record;
}

EveryField WithOptionalsPresent(EveryField record)
{
    record.maybeCount = -3;
    record.maybeCountSet = true;
    record.maybeName = "n";
    record.maybeNameSet = true;
    record.maybeService = {9, "token"};
    record.maybeServiceSet = true;
    record.maybeTags = {"t1", "t2"};
    record.maybeTagsSet = true;
    // A negative duration checks that time points before the epoch survive.
    record.maybeWhen = TimePoint(-1us);
    record.maybeWhenSet = true;
    record.maybeRatio = 1e300;
    record.maybeRatioSet = true;
    return record;
}

} // namespace

TEST(ObjectMappingRoundTrip, EveryFieldTypeComesBackUnchanged)
{
    for (bool optionals : {false, true}) {
        EveryField original = optionals ? WithOptionalsPresent(ExtremeRecord()) : ExtremeRecord();
        const std::string json = SerializeToJSON(original);

        for (bool strict : {false, true}) {
            EveryField copy;
            DeserializeFromJSON(copy, json, nullptr, strict);
            // values() compares only the data part, which has a defaulted ==.
            EXPECT_TRUE(copy.values() == original.values()) << json;
            // Writing the copy must reproduce the exact text, so output depends only on the
            // values.
            EXPECT_EQ(SerializeToJSON(copy), json);
        }
    }
}

TEST(ObjectMappingRoundTrip, AbsentOptionalsOverwriteStaleValuesOnReading)
{
    EveryField source = ExtremeRecord();
    const std::string json = SerializeToJSON(source);
    // The target starts with every optional set, while the text has them all as null, so reading
    // must clear the values and their flags.
    EveryField target = WithOptionalsPresent(EveryField());
    DeserializeFromJSON(target, json);
    EXPECT_TRUE(target.values() == ExtremeRecord().values());
}

TEST(ObjectMappingRoundTrip, EveryFiniteDoubleReadsBackBitForBit)
{
    // The fixed seed gives the same 2000 values on every run.
    std::mt19937_64 random(20160307);
    std::vector<double> values = {0.1,
                                  1.0 / 3,
                                  5e-324,
                                  2.2250738585072014e-308,
                                  1.7976931348623157e308,
                                  123456789012345678.0,
                                  1e21,
                                  0.30000000000000004,
                                  -2.5e-7};
    while (values.size() < 2000) {
        // Raw 64-bit patterns cover every exponent. Non-finite results are skipped because they
        // are written as null.
        const std::uint64_t bits = random();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        if (std::isfinite(value)) {
            values.push_back(value);
        }
    }
    for (double value : values) {
        Single<double> record;
        record.value = value;
        Single<double> copy;
        DeserializeFromJSON(copy, SerializeToJSON(record));
        // memcmp rather than == so a lost sign on zero is caught.
        EXPECT_EQ(std::memcmp(&copy.value, &value, sizeof value), 0) << SerializeToJSON(record);
    }
}
