// What the runs saw of a destination's settings: a pair seen before speaks
// for the cupsd it was first seen under, another pair replaces it as seen
// under the cupsd of now, and the note is root's alone.
#include "ZVDestinationSettingsNotes.h"

#include "TempDir.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

namespace {

// Every test here needs root, so that notes are root's and can be handed to lp to test the
// ownership check.
class ZVDestinationSettingsNotesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_lp = ::getpwnam("lp");
        if (::geteuid() != 0 || m_lp == nullptr)
            GTEST_SKIP() << "needs root and the user lp";
    }

    // The note's kind defaults to a printer. The result is the cupsd start under which the same
    // pair was first seen, or nullopt when the pair is new and has just been recorded under
    // started.
    std::optional<std::int64_t> see(std::string_view name, ZVDestinationSettings const& settings, std::int64_t started,
                                    ZVDestinationKind kind = ZVDestinationKind::kPrinter) const
    {
        return zvSeeDestinationSettings(folder, kind, name, settings, started);
    }

    passwd const* m_lp = nullptr;
    zvtest::TempDir dir;
    std::string const folder = dir.file("attempts");
};

TEST_F(ZVDestinationSettingsNotesTest, ASeenPairSpeaksForTheCupsdItWasFirstSeenUnder)
{
    // First sight records the pair at 2000 and returns nothing. A later sight, even under start
    // 3000 and with the name in another case, returns 2000. A class of the same name keeps a note
    // of its own.
    ZVDestinationSettings const authenticated{1000, "authenticated"};
    EXPECT_EQ(see("Floor_2", authenticated, 2000), std::nullopt) << "nothing seen before";
    EXPECT_EQ(see("Floor_2", authenticated, 2000), 2000);
    EXPECT_EQ(see("FLOOR_2", authenticated, 3000), 2000) << "cupsd's names are the same in any case";
    EXPECT_EQ(see("Floor_2", authenticated, 2000, ZVDestinationKind::kClass), std::nullopt) << "a class of the name";
    // Edited while cupsd was stopped: the same time, another policy.
    EXPECT_EQ(see("Floor_2", {1000, "default"}, 4000), std::nullopt);
    // After the "default" pair at 4000 replaced the note, the authenticated pair is new again and
    // is recorded under 5000. That is why the next sight returns 5000.
    EXPECT_EQ(see("Floor_2", authenticated, 5000), std::nullopt);
    EXPECT_EQ(see("Floor_2", authenticated, 6000), 5000);
    // Changed while cupsd ran: another time.
    EXPECT_EQ(see("Floor_2", {1001, "authenticated"}, 6000), std::nullopt);
    EXPECT_EQ(see("Floor_2", {1001, "authenticated"}, 6000), 6000);
    EXPECT_EQ(zvtest::modeOf(folder + "/settings-printer-floor_2"), 0600u);
    // The note holds three lines: the change time, the policy and the start it was first seen
    // under.
    EXPECT_EQ(zvtest::readAll(folder + "/settings-printer-floor_2"), "1001\nauthenticated\n6000\n");
}

// An administrator's word makes the settings speak for every job since
// their change, under either kind, and for those settings alone.
TEST_F(ZVDestinationSettingsNotesTest, ConfirmedSettingsSpeakForEveryJobSinceTheirChange)
{
    ZVDestinationSettings const authenticated{1000, "authenticated"};
    // Confirming records the pair with its own change time as the start. Every later sight of it,
    // under either kind and in any letter case, therefore answers 1000.
    ASSERT_TRUE(zvConfirmDestinationSettings(folder, "Floor_2", authenticated));
    EXPECT_EQ(see("Floor_2", authenticated, 5000), 1000);
    EXPECT_EQ(see("floor_2", authenticated, 5000, ZVDestinationKind::kClass), 1000);
    EXPECT_EQ(see("Floor_2", {1000, "default"}, 5000), std::nullopt);
    // A policy holding a line break cannot be written as one line, so confirming it fails.
    EXPECT_FALSE(zvConfirmDestinationSettings(folder, "Floor_2", {1000, "two\nlines"}));
}

TEST_F(ZVDestinationSettingsNotesTest, ANoteThatIsNotRootsAloneOrDoesNotParseSpeaksForNothing)
{
    ZVDestinationSettings const authenticated{1000, "authenticated"};
    std::string const note = folder + "/settings-printer-floor_2";
    see("Floor_2", authenticated, 2000);
    // Once the note belongs to lp it speaks for nothing, and the sight at 3000 answers nullopt.
    ASSERT_EQ(::chown(note.c_str(), m_lp->pw_uid, m_lp->pw_gid), 0);
    EXPECT_EQ(see("Floor_2", authenticated, 3000), std::nullopt);
    ASSERT_EQ(::chown(note.c_str(), 0, 0), 0);
    // The three texts lack a final newline, carry a leading zero, or miss the start line. Each is
    // rejected as if no note were there and is rewritten with start 3000.
    for (char const* text : {"1000\nauthenticated\n2000", "1000\nauthenticated\n02000\n", "1000\nauthenticated\n"}) {
        zvtest::writeFile(note, text);
        EXPECT_EQ(see("Floor_2", authenticated, 3000), std::nullopt) << text;
        EXPECT_EQ(zvtest::readAll(note), "1000\nauthenticated\n3000\n") << text;
    }
}

TEST(DestinationSettingsNote, NamesAndTextsReadBackAsWritten)
{
    // File names lowercase the destination name and percent-escape it, here a blank as %20 and a
    // slash as %2F.
    EXPECT_EQ(zvDestinationSettingsFileName(ZVDestinationKind::kPrinter, "Floor 3/a"),
              "settings-printer-floor%203%2Fa");
    EXPECT_EQ(zvDestinationSettingsFileName(ZVDestinationKind::kClass, "Floors"), "settings-class-floors");
    // An empty name, or one of 100 blanks, gets no file name.
    EXPECT_EQ(zvDestinationSettingsFileName(ZVDestinationKind::kPrinter, ""), "");
    EXPECT_EQ(zvDestinationSettingsFileName(ZVDestinationKind::kPrinter, std::string(100, ' ')), "");
    // A policy with a line break or a change time of 0 gives no note text.
    EXPECT_EQ(zvDestinationSettingsNoteText({1000, "a\nb"}, 2000), "");
    EXPECT_EQ(zvDestinationSettingsNoteText({0, "default"}, 2000), "");
    auto const read = zvParseDestinationSettingsNote("1000\ndefault\n2000\n");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->first.changed, 1000);
    EXPECT_EQ(read->first.policy, "default");
    EXPECT_EQ(read->second, 2000);
}

} // namespace
