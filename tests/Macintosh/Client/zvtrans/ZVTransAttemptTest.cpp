#include "ZVTransAttempt.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace {

constexpr char kUUID[] = "6e780197-817b-3336-5e5a-2e6df525cc04";
constexpr char kOptions[] = "finishings=3 number-up=1 job-uuid=urn:uuid:6e780197-817b-3336-5e5a-2e6df525cc04 "
                            "job-originating-host-name=localhost";

TEST(ZVTransJobUUID, TakesOnlyAWholeJobUuidOption)
{
    struct Case
    {
        char const* options;
        char const* uuid;
    } const cases[] = {
        {kOptions, kUUID},
        {"job-uuid=urn:uuid:6e780197-817b-3336-5e5a-2e6df525cc04", kUUID},
        {nullptr, ""},
        {"", ""},
        {"finishings=3", ""},
        // Part of another option's value, cut short, too long, upper case,
        // hyphens in the wrong places: none is the job's UUID.
        {"title=job-uuid=urn:uuid:6e780197-817b-3336-5e5a-2e6df525cc04", ""},
        {"job-uuid=urn:uuid:6e780197-817b-3336-5e5a-2e6df525cc0", ""},
        {"job-uuid=urn:uuid:6e780197-817b-3336-5e5a-2e6df525cc04f", ""},
        {"job-uuid=urn:uuid:6E780197-817B-3336-5E5A-2E6DF525CC04", ""},
        {"job-uuid=urn:uuid:6e780197817b-3336-5e5a-2e6df525-cc04", ""},
        {"job-uuid=urn:uuid:../../../../etc/passwd-5e5a-2e6df525cc04", ""},
    };
    for (Case const& c : cases)
        EXPECT_EQ(zvTransJobUUID(c.options), c.uuid) << (c.options != nullptr ? c.options : "(null)");
}

TEST(ZVTransAttemptNote, ReadsOnlyWhatANoteHolds)
{
    auto const note = zvTransParseAttemptNote("vok.example\n300\n");
    ASSERT_TRUE(note.has_value());
    EXPECT_EQ(*note, std::make_pair(std::string("vok.example"), 300u));
    EXPECT_EQ(zvTransParseAttemptNote("s\n4294967295\n")->second, 4294967295u);
    for (char const* text : {"", "\n", "vok\n", "vok\n300", "\n300\n", "vok\n0\n", "vok\n0300\n", "vok\n4294967296\n",
                             "vok\n30x\n", "vok\n-3\n", "vok\n300\n\n", "vok\n 300\n"})
        EXPECT_FALSE(zvTransParseAttemptNote(text).has_value()) << text;
}

class ZVTransAttemptTest : public ::testing::Test
{
protected:
    zvtest::TempDir dir;
};

TEST_F(ZVTransAttemptTest, ARunFindsTheEarlierRunsJobAtTheSameServerOnly)
{
    ZVTransAttempt const first(kOptions, dir.path().c_str());
    EXPECT_FALSE(first.earlier("vok.example").has_value());
    ASSERT_TRUE(first.note("vok.example", 300));
    EXPECT_EQ(zvtest::modeOf(first.path()), 0600u);

    ZVTransAttempt const again(kOptions, dir.path().c_str());
    EXPECT_EQ(again.earlier("vok.example"), 300u);
    EXPECT_FALSE(again.earlier("other.example").has_value());
    ASSERT_TRUE(again.note("vok.example", 301));
    EXPECT_EQ(again.earlier("vok.example"), 301u);
    again.forget();
    EXPECT_FALSE(first.earlier("vok.example").has_value());
}

TEST_F(ZVTransAttemptTest, AJobWithoutUuidOrFolderKeepsNoNote)
{
    for (ZVTransAttempt const& attempt : {ZVTransAttempt("finishings=3", dir.path().c_str()),
                                          ZVTransAttempt(kOptions, nullptr), ZVTransAttempt(kOptions, "relative")}) {
        EXPECT_TRUE(attempt.path().empty());
        EXPECT_FALSE(attempt.note("vok.example", 300));
        EXPECT_FALSE(attempt.earlier("vok.example").has_value());
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(ZVTransAttemptTest, ALinkInPlaceOfTheNoteIsNotFollowed)
{
    ZVTransAttempt const attempt(kOptions, dir.path().c_str());
    std::string const target = dir.file("target");
    zvtest::writeFile(target, "vok.example\n300\n");
    ASSERT_EQ(::symlink(target.c_str(), attempt.path().c_str()), 0);
    EXPECT_FALSE(attempt.earlier("vok.example").has_value());
}

} // namespace
