/*
 * Tests how a TimePoint maps to and from JSON text. It is written as a UTC string with six
 * fraction digits and read from several accepted spellings. A refused text raises an error that
 * names the text and, inside an object, the member's tag. A null or absent optional member resets
 * or keeps the value. Stamped holds one optional time whose presence flag MapObject updates, and
 * ReadError pushes one text through it and returns the error message.
 */
#include "TestRecords.h"

#include <gtest/gtest.h>

using namespace TestRecords;
using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

struct Stamped : ObjectIf
{
    TimePoint when;
    // The reading tests show this flag cleared when the member is null or absent.
    bool whenSet = false;
    void ApplySerializationMap(MapperIf& mapper) override { MapObject(mapper, "when", when, &whenSet); }
    void clear() override {}
};

// Builds a time from a calendar day plus an offset from that day's midnight, so At(2016y / 2 / 29,
// 23h + 59min + 59s + 999999us) is the last microsecond of that day.
TimePoint At(sys_days day, microseconds sinceMidnight)
{
    return TimePoint(day) + sinceMidnight;
}

std::string ReadError(const std::string& text)
{
    Stamped stamped;
    // A sentinel value, so that a refused text can be checked to leave the field untouched.
    stamped.when = TimePoint(77us);
    stamped.whenSet = true;
    try {
        DeserializeFromJSON(stamped, "{\"when\": \"" + text + "\"}");
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(stamped.when, TimePoint(77us)) << "a refused text must leave the value alone";
        return e.what();
    }
    // A text that parses returns this, which makes the caller's expected-message comparison fail.
    return "no error";
}

} // namespace

TEST(TimePointMapping, WrittenAsUTCWithSixFractionDigits)
{
    // -1us shows that times before the epoch borrow from the previous second and day rather than
    // printing a negative fraction.
    const std::pair<TimePoint, const char*> cases[] = {
        {TimePoint(), "1970-01-01T00:00:00.000000Z"},
        {TimePoint(1500000us), "1970-01-01T00:00:01.500000Z"},
        {TimePoint(3s + 42us), "1970-01-01T00:00:03.000042Z"},
        {TimePoint(-1us), "1969-12-31T23:59:59.999999Z"},
        {At(2016y / 2 / 29, 23h + 59min + 59s + 999999us), "2016-02-29T23:59:59.999999Z"},
    };
    for (auto [value, text] : cases) {
        EXPECT_EQ(SerializeToJSON(value), std::string("\"") + text + "\"");
    }
}

TEST(TimePointMapping, ReadsEveryAcceptedForm)
{
    const TimePoint base = At(2016y / 3 / 7, 4h + 5min + 6s);
    // Single-digit fields, lower-case t and z and a '|' separator are all accepted. Fraction
    // digits past six are cut off, not rounded, so .1234567 gives 123456us, and a long run of
    // digits still parses.
    const std::pair<const char*, TimePoint> cases[] = {
        {"2016-3-7 4:05:06Z", base},
        {"2016-03-07T04:05:06Z", base},
        {"2016-03-07t04:05:06z", base},
        {"2016-03-07|04:05:06Z", base},
        {"2016-03-07T04:05:06.5Z", base + 500000us},
        {"2016-03-07T04:05:06.000042Z", base + 42us},
        {"2016-03-07T04:05:06.1234567Z", base + 123456us},
        {"2016-03-07T04:05:06.123456789012345678Z", base + 123456us},
        {"2016-03-07T04:05:06.5000000000000000000Z", base + 500000us},
        {"2000-02-29T23:59:59Z", At(2000y / 2 / 29, 23h + 59min + 59s)},
    };
    for (auto [text, expected] : cases) {
        Stamped stamped;
        // Set beforehand so the loop checks that a present value keeps the flag true.
        stamped.whenSet = true;
        DeserializeFromJSON(stamped, std::string("{\"when\": \"") + text + "\"}");
        EXPECT_EQ(stamped.when, expected) << text;
        EXPECT_TRUE(stamped.whenSet);
    }
}

TEST(TimePointMapping, RefusesOtherShapesAndFieldsOutOfRange)
{
    // Other offsets, a missing Z, an empty fraction, wrong field widths and trailing text are
    // refused, as are out-of-range fields such as February 30, February 29 of 2015, hour 24 and
    // second 60.
    const char* refused[] = {
        "2016-03-07T04:05:06+01:00", "2016-03-07T04:05:06",  "2016-03-07T04:05:06.Z", "16-03-07T04:05:06Z",
        "2016-003-07T04:05:06Z",     "2016-03-07X04:05:06Z", "2016-03-07T04:05:06ZZ", "",
        "2016-13-07T04:05:06Z",      "2016-00-07T04:05:06Z", "2016-02-30T04:05:06Z",  "2015-02-29T04:05:06Z",
        "2016-03-00T04:05:06Z",      "2016-03-07T25:05:06Z", "2016-03-07T24:00:00Z",  "2016-03-07T04:60:06Z",
        "2016-03-07T04:05:60Z",
    };
    for (const char* text : refused) {
        EXPECT_EQ(ReadError(text), std::string("Unrecognized datetime format '") + text + "' (tag: 'when')");
    }
}

TEST(TimePointMapping, TopLevelErrorCarriesNoTag)
{
    TimePoint value;
    try {
        // A top-level value has no tag, so the message lacks the "(tag: ...)" suffix.
        DeserializeFromJSON(value, "\"2016-13-01T00:00:00Z\"");
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unrecognized datetime format '2016-13-01T00:00:00Z'");
    }
}

TEST(TimePointMapping, OptionalTimeThatGoesAbsentBecomesTheEpoch)
{
    // Null and a missing member must behave the same.
    for (const char* json : {R"({"when": null})", "{}"}) {
        Stamped wasSet;
        wasSet.when = TimePoint(5s);
        wasSet.whenSet = true;
        DeserializeFromJSON(wasSet, json);
        EXPECT_FALSE(wasSet.whenSet);
        // A value that was set falls back to the epoch, while an unset one below keeps its 5s.
        EXPECT_EQ(wasSet.when, TimePoint());

        Stamped wasUnset;
        wasUnset.when = TimePoint(5s);
        DeserializeFromJSON(wasUnset, json);
        EXPECT_FALSE(wasUnset.whenSet);
        EXPECT_EQ(wasUnset.when, TimePoint(5s));
    }
    Stamped absent;
    // An unset time is written as null.
    EXPECT_EQ(SerializeToJSON(absent), "{\n    \"when\": null\n}");
}
