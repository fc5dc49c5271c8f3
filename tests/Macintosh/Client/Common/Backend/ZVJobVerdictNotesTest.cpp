// A job held once as not believed stays so for every later run of that
// very job, and for no other, and one believed is known as believed: the
// notes are root's alone, keyed by the CUPS job id and cupsd's
// time-at-creation.
#include "ZVJobVerdictNotes.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

class ZVJobVerdictNotesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_lp = ::getpwnam("lp");
        if (::geteuid() != 0 || m_lp == nullptr)
            GTEST_SKIP() << "needs root and the user lp";
    }

    std::string note(unsigned long cupsJobId, std::int64_t created = 1797414394) const
    {
        return folder + "/" + zvUnbelievedJobFileName(cupsJobId, created);
    }

    // As an earlier version wrote them, root's alone.
    void writeEarlierNote(std::string const& name, std::string const& text) const
    {
        zvtest::writeFile(folder + "/" + name, text);
        ASSERT_EQ(::chmod((folder + "/" + name).c_str(), 0600), 0);
    }

    passwd const* m_lp = nullptr;
    zvtest::TempDir dir;
    std::string const folder = dir.file("attempts");
};

TEST_F(ZVJobVerdictNotesTest, OnlyTheSameJobIsFoundHeldBefore)
{
    ASSERT_TRUE(zvNoteUnbelievedJob(folder, 42, 1797414394));
    EXPECT_FALSE(zvNoteUnbelievedJob(folder, 43, 0)) << "a job without its time keeps no note";
    EXPECT_EQ(zvtest::modeOf(folder), 0700u);
    EXPECT_EQ(zvtest::modeOf(note(42)), 0600u);
    EXPECT_EQ(zvtest::readAll(note(42)), "1797414394\n");
    // An earlier version's notes: by id, the time inside or none ("-").
    writeEarlierNote("unbelieved-50", "1797414300\n");
    writeEarlierNote("unbelieved-51", "-\n");
    struct Case
    {
        char const* what;
        unsigned long id;
        std::int64_t created;
        bool heldBefore;
    } const cases[] = {
        {"the job noted", 42, 1797414394, true},
        {"its id given again to a later job", 42, 1797414395, false},
        {"a job once noted without its time", 43, 1797414394, false},
        {"another job", 44, 1797414394, false},
        {"no job", 0, 1797414394, false},
        {"an earlier version's note of the job", 50, 1797414300, true},
        {"an earlier version's note of its id, given again", 50, 1797414301, false},
        {"an earlier version's note without a time", 51, 1797414394, false},
    };
    for (Case const& c : cases)
        EXPECT_EQ(zvWasJobUnbelieved(folder, c.id, c.created), c.heldBefore) << c.what;
}

// A note goes once cupsd no longer keeps its job, asked about once an
// hour at most, a few a run; what cupsd did not tell of stays.
TEST_F(ZVJobVerdictNotesTest, NotesOfJobsCupsdNoLongerKeepsGo)
{
    std::map<unsigned long, ZVJobPresence> const cupsd = {{1, ZVJobPresence::kKept},
                                                          {2, ZVJobPresence::kGone},
                                                          {3, ZVJobPresence::kUntold},
                                                          {4, ZVJobPresence::kGone},
                                                          {50, ZVJobPresence::kGone}};
    for (unsigned long const id : {1UL, 2UL, 3UL, 4UL})
        ASSERT_TRUE(zvNoteUnbelievedJob(folder, id, 1797414394));
    writeEarlierNote("unbelieved-50", "1797414300\n");
    writeEarlierNote("unbelieved-51", "-\n");
    ASSERT_TRUE(zvNoteUnbelievedJob(folder, 5, 1797414394)); // asked about a moment ago
    timespec const old[2] = {{1000, 0}, {1000, 0}};
    for (std::string const& path :
         {note(1), note(2), note(3), note(4), folder + "/unbelieved-50", folder + "/unbelieved-51"})
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
    // cupsd's word on each job, at the time each note holds.
    std::map<unsigned long, std::int64_t> const noted = {
        {1, 1797414394}, {2, 1797414394}, {3, 1797414394}, {4, 1797414394}, {50, 1797414300}};
    std::vector<std::pair<unsigned long, std::int64_t>> asked;
    auto const ask = [&](std::vector<unsigned long> const& ids) {
        std::vector<ZVJobStatus> told;
        for (unsigned long const id : ids) {
            asked.emplace_back(id, noted.at(id));
            ZVJobPresence const presence = cupsd.at(id);
            if (presence == ZVJobPresence::kGone)
                told.push_back({true, std::nullopt, std::nullopt});
            else
                told.push_back(
                    {false, 4, presence == ZVJobPresence::kKept ? std::optional(noted.at(id)) : std::nullopt});
        }
        return told;
    };
    zvForgetGoneJobNotes(folder, ask);
    zvForgetGoneJobNotes(folder, ask);
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::pair<unsigned long, std::int64_t>>{
                         {1, 1797414394}, {2, 1797414394}, {3, 1797414394}, {4, 1797414394}, {50, 1797414300}}));
    for (auto const& [path, kept] : std::map<std::string, bool>{{note(1), true},
                                                                {note(2), false},
                                                                {note(3), true},
                                                                {note(4), false},
                                                                {note(5), true},
                                                                {folder + "/unbelieved-50", false},
                                                                {folder + "/unbelieved-51", false}})
        EXPECT_EQ(std::filesystem::exists(path), kept) << path;
    EXPECT_EQ(zvUnbelievedJobFileName(1, 1797414394), "unbelieved/1-1797414394");
    // Those kept were touched: the next run asks nothing.
    asked.clear();
    zvForgetGoneJobNotes(folder, ask);
    EXPECT_TRUE(asked.empty());
}

// What CUPS's user could have placed or changed is no note: a job is never
// held by another account's doing, nor released by it.
TEST_F(ZVJobVerdictNotesTest, ANoteThatIsNotRootsAloneIsNoNote)
{
    ASSERT_TRUE(zvNoteUnbelievedJob(folder, 42, 1797414394));
    ASSERT_EQ(::chown(note(42).c_str(), m_lp->pw_uid, m_lp->pw_gid), 0);
    EXPECT_FALSE(zvWasJobUnbelieved(folder, 42, 1797414394));
    EXPECT_FALSE(zvNoteUnbelievedJob(folder, 42, 1797414394));
    ASSERT_EQ(::chown(note(42).c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0770), 0);
    EXPECT_FALSE(zvWasJobUnbelieved(folder, 42, 1797414394));
}

// A believed note is empty, so that it goes with the folder's other empty
// notes; every run that believes the job touches it.
TEST_F(ZVJobVerdictNotesTest, OnlyTheSameJobIsFoundBelievedBefore)
{
    ASSERT_TRUE(zvNoteBelievedJob(folder, 42, 1797414394));
    std::string const believed = folder + "/" + zvBelievedJobFileName(42, 1797414394);
    EXPECT_EQ(zvtest::readAll(believed), "");
    EXPECT_EQ(zvtest::modeOf(believed), 0600u);
    timespec const old[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, believed.c_str(), old, 0), 0);
    ASSERT_TRUE(zvNoteBelievedJob(folder, 42, 1797414394));
    struct stat info
    {
    };
    ASSERT_EQ(::stat(believed.c_str(), &info), 0);
    EXPECT_GT(info.st_mtime, 1000);
    EXPECT_TRUE(zvWasJobBelieved(folder, 42, 1797414394));
    EXPECT_FALSE(zvWasJobBelieved(folder, 42, 1797414395));
    EXPECT_FALSE(zvWasJobBelieved(folder, 43, 1797414394));
    EXPECT_FALSE(zvWasJobUnbelieved(folder, 42, 1797414394));
    ASSERT_EQ(::chown(believed.c_str(), m_lp->pw_uid, m_lp->pw_gid), 0);
    EXPECT_FALSE(zvWasJobBelieved(folder, 42, 1797414394));
}

} // namespace
