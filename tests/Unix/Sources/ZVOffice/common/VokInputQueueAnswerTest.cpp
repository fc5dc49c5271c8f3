// The reading of the daemon's input-queue answer: the two modes it knows,
// and the text of every way an answer can be wrong.
#include "VokInputQueueAnswer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// One row of the table: an answer body and either the exact exception text it must raise or, when
// that is null, the mode it must read as.
struct AnswerCase
{
    char const* name;
    std::string body;
    char const* failure; // null: the answer reads as mode
    // Defaults to Track, so rows that expect Track or a failure need not name a mode.
    VokTrackingMode mode = VokTrackingMode::kTrack;
};

TEST(VokInputQueueAnswer, ReadsTheTwoModesAndNamesEveryFaultyAnswer)
{
    // The rows fail at different stages: no body, JSON that does not parse or is not an object, no
    // TrackingMode member, a member that is not a string, and a string that is not exactly one of
    // the two modes. In the NUL row the JSON escape puts a NUL after Track, so a comparison that
    // stopped at the first NUL would wrongly see Track. The million-bracket row must give the
    // ordinary parse failure text.
    AnswerCase const cases[] = {
        {.name = "track", .body = R"({"TrackingMode":"Track"})", .failure = nullptr},
        {.name = "passthrough among other members",
         .body = R"({"Id":7,"TrackingMode":"Passthrough","Name":"p"})",
         .failure = nullptr,
         .mode = VokTrackingMode::kPassthrough},
        {.name = "empty", .body = "", .failure = "No response body was supplied in the get input queue response."},
        {.name = "not json", .body = "TrackingMode=Track", .failure = "Failed to parse get input queue response."},
        {.name = "cut short",
         .body = R"({"TrackingMode":"Tra)",
         .failure = "Failed to parse get input queue response."},
        {.name = "an array", .body = R"(["Track"])", .failure = "Failed to parse get input queue response."},
        {.name = "a bare string", .body = R"("Track")", .failure = "Failed to parse get input queue response."},
        {.name = "missing",
         .body = R"({"Mode":"Track"})",
         .failure = "'TrackingMode' is missing from get input queue response."},
        {.name = "a number", .body = R"({"TrackingMode":1})", .failure = "'Tracking' has incorrect type."},
        {.name = "null", .body = R"({"TrackingMode":null})", .failure = "'Tracking' has incorrect type."},
        {.name = "lower case", .body = R"({"TrackingMode":"track"})", .failure = "Unrecognized tracking mode."},
        {.name = "trailing blank", .body = R"({"TrackingMode":"Track "})", .failure = "Unrecognized tracking mode."},
        {.name = "a NUL inside",
         .body = std::string(R"({"TrackingMode":"Track\u0000x"})"),
         .failure = "Unrecognized tracking mode."},
        {.name = "nested a million deep",
         .body = std::string(1000000, '['),
         .failure = "Failed to parse get input queue response."},
    };
    for (auto const& c : cases) {
        // All rows share one test, so the trace names the row in any failure message.
        SCOPED_TRACE(c.name);
        if (c.failure == nullptr) {
            EXPECT_EQ(zvReadTrackingMode(c.body.data(), c.body.size()), c.mode);
            continue;
        }
        // A return is itself a failure, and an exception of another type leaves the loop and fails
        // the whole test.
        try {
            zvReadTrackingMode(c.body.data(), c.body.size());
            ADD_FAILURE() << "no exception";
        } catch (std::runtime_error const& failure) {
            EXPECT_STREQ(failure.what(), c.failure);
        }
    }
}

TEST(VokInputQueueAnswer, ReadsOnlyTheGivenLength)
{
    // Seven bytes of garbage follow the object, so a length seven short covers only the JSON, and
    // the read must stop at the given length.
    std::string const body = R"({"TrackingMode":"Track"}garbage)";
    EXPECT_EQ(zvReadTrackingMode(body.data(), body.size() - 7), VokTrackingMode::kTrack);
    EXPECT_THROW(zvReadTrackingMode(body.data(), body.size()), std::runtime_error);
    // A null pointer with a nonzero length must throw rather than be read.
    EXPECT_THROW(zvReadTrackingMode(nullptr, 5), std::runtime_error);
}

} // namespace
