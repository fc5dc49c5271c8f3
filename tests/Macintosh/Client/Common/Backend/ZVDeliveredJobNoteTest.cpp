// A job delivered once is known as delivered to every later run of that
// very job, and to no other, until someone restarts it on purpose; a run
// that delivered nothing leaves no note, and cupsd's forgetting the job
// removes the note.
#include "ZVDeliveredJobNote.h"

#include "TempDir.h"
#include "ZVJobVerdictNotes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr std::int64_t kDeliveredJobCreated = 1797414394;

// A job restarted on purpose keeps the time it completed, which never
// precedes the delivery of the run that completed it; one that cupsd runs
// again after its restart has none, or one of an earlier restart on
// purpose, before this delivery.
TEST(DeliveredJobNote, OnlyARunWithoutACompletionSinceTheDeliveryIsCupsdsRunAgain)
{
    constexpr std::int64_t kDelivered = 1797414500;
    struct Case
    {
        char const* what;
        std::optional<std::int64_t> delivered;
        std::optional<std::int64_t> completed;
        bool again;
    } const cases[] = {
        {"never delivered", std::nullopt, std::nullopt, false},
        {"never delivered, restarted on purpose", std::nullopt, kDelivered, false},
        {"delivered, never completed", kDelivered, std::nullopt, true},
        {"delivered after an earlier completion", kDelivered, kDelivered - 1, true},
        {"completed in the second of the delivery", kDelivered, kDelivered, false},
        {"completed after the delivery", kDelivered, kDelivered + 60, false},
    };
    for (Case const& c : cases)
        EXPECT_EQ(zvRunsAgainAfterDelivery(c.delivered, c.completed), c.again) << c.what;
}

class ZVDeliveredJobNoteTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_lp = ::getpwnam("lp");
        if (::geteuid() != 0 || m_lp == nullptr)
            GTEST_SKIP() << "needs root and the user lp";
    }

    std::string note(unsigned long cupsJobId, std::int64_t created = kDeliveredJobCreated) const
    {
        return folder + "/" + zvDeliveredJobFileName(cupsJobId, created);
    }

    // A run of the job that delivers it, or not, and ends.
    void run(unsigned long cupsJobId, bool delivers) const
    {
        ZVDeliveredJobNote const opened(folder, cupsJobId, kDeliveredJobCreated);
        ASSERT_TRUE(opened.keeps()) << opened.unkept();
        if (delivers) {
            ASSERT_TRUE(opened.noteDelivered());
        }
    }

    passwd const* m_lp = nullptr;
    zvtest::TempDir dir;
    std::string const folder = dir.file("attempts");
};

TEST_F(ZVDeliveredJobNoteTest, OnlyTheSameJobIsFoundDeliveredAndARunThatDeliveredNothingLeavesNoNote)
{
    std::time_t const before = std::time(nullptr);
    run(42, true);
    run(43, false);
    EXPECT_EQ(zvtest::modeOf(note(42)), 0600u);
    EXPECT_FALSE(std::filesystem::exists(note(43))) << "a run that delivered nothing left its note";
    struct Case
    {
        char const* what;
        unsigned long id;
        std::int64_t created;
        bool delivered;
    } const cases[] = {
        {"the job delivered", 42, kDeliveredJobCreated, true},
        {"its id given again to a later job", 42, kDeliveredJobCreated + 1, false},
        {"a job whose run delivered nothing", 43, kDeliveredJobCreated, false},
        {"another job", 44, kDeliveredJobCreated, false},
    };
    for (Case const& c : cases) {
        ZVDeliveredJobNote const later(folder, c.id, c.created);
        EXPECT_TRUE(later.keeps()) << c.what;
        EXPECT_EQ(later.deliveredAt().has_value(), c.delivered) << c.what;
        if (c.delivered) {
            EXPECT_GE(*later.deliveredAt(), before) << c.what;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(note(44)));
    EXPECT_TRUE(std::filesystem::exists(note(42)));
}

// What CUPS's user could have placed or changed is no note, and a job
// without its id or time keeps none.
TEST_F(ZVDeliveredJobNoteTest, ANoteThatIsNotRootsAloneOrNamesNoJobIsNone)
{
    run(42, true);
    ASSERT_EQ(::chown(note(42).c_str(), m_lp->pw_uid, m_lp->pw_gid), 0);
    ZVDeliveredJobNote const planted(folder, 42, kDeliveredJobCreated);
    EXPECT_FALSE(planted.keeps());
    EXPECT_FALSE(planted.deliveredAt());
    EXPECT_FALSE(planted.noteDelivered());
    for (auto const& [id, created] : {std::pair<unsigned long, std::int64_t>{0, kDeliveredJobCreated}, {42, 0}}) {
        ZVDeliveredJobNote const unnamed(folder, id, created);
        EXPECT_FALSE(unnamed.keeps()) << id << "-" << created;
    }
    zvtest::writeFile(note(45), "not a time\n");
    ASSERT_EQ(::chmod(note(45).c_str(), 0600), 0);
    EXPECT_FALSE(ZVDeliveredJobNote(folder, 45, kDeliveredJobCreated).deliveredAt()) << "a text no run writes";
}

// A delivery note stays while cupsd keeps its job, for a run after any
// restart of cupsd, and goes once cupsd has forgotten the job.
TEST_F(ZVDeliveredJobNoteTest, TheNoteGoesOnceCupsdForgetsTheJob)
{
    run(1, true);
    run(2, true);
    timespec const old[2] = {{1000, 0}, {1000, 0}};
    for (std::string const& path : {note(1), note(2)})
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
    std::vector<unsigned long> asked;
    zvForgetGoneJobNotes(folder, [&](std::vector<unsigned long> const& ids) {
        std::vector<ZVJobStatus> told;
        for (unsigned long const id : ids) {
            asked.push_back(id);
            told.push_back(id == 2 ? ZVJobStatus{true, std::nullopt, std::nullopt}
                                   : ZVJobStatus{false, 9, kDeliveredJobCreated});
        }
        return told;
    });
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<unsigned long>{1, 2}));
    EXPECT_TRUE(std::filesystem::exists(note(1))) << "cupsd keeps the job, completed";
    EXPECT_FALSE(std::filesystem::exists(note(2))) << "cupsd forgot the job";
    EXPECT_EQ(zvDeliveredJobFileName(1, kDeliveredJobCreated), "delivered/1-1797414394");
}

} // namespace
