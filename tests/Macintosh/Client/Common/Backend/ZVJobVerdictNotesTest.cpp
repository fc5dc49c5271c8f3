// A job held once as not believed stays so for every later run of that
// very job, and for no other, and one believed is known as believed: the
// notes are root's alone, keyed by the CUPS job id and cupsd's
// time-at-creation.
#include "ZVJobVerdictNotes.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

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

    std::string note(unsigned long cupsJobId) const { return folder + "/" + zvUnbelievedJobFileName(cupsJobId); }

    passwd const* m_lp = nullptr;
    zvtest::TempDir dir;
    std::string const folder = dir.file("attempts");
};

TEST_F(ZVJobVerdictNotesTest, OnlyTheSameJobIsFoundHeldBefore)
{
    ASSERT_TRUE(zvNoteUnbelievedJob(folder, 42, 1797414394));
    ASSERT_TRUE(zvNoteUnbelievedJob(folder, 43, std::nullopt));
    EXPECT_EQ(zvtest::modeOf(folder), 0700u);
    EXPECT_EQ(zvtest::modeOf(note(42)), 0600u);
    EXPECT_EQ(zvtest::readAll(note(42)), "1797414394\n");
    struct Case
    {
        char const* what;
        unsigned long id;
        std::optional<std::int64_t> created;
        bool heldBefore;
    } const cases[] = {
        {"the job noted", 42, 1797414394, true},
        {"the job, its time not said now", 42, std::nullopt, true},
        {"its id given again to a later job", 42, 1797414395, false},
        {"a job noted without its time", 43, 1797414394, true},
        {"another job", 44, 1797414394, false},
        {"no job", 0, 1797414394, false},
    };
    for (Case const& c : cases)
        EXPECT_EQ(zvWasJobUnbelieved(folder, c.id, c.created), c.heldBefore) << c.what;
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

TEST_F(ZVJobVerdictNotesTest, AnotherNoteReplacedIsReadAsWritten)
{
    ASSERT_TRUE(zvNoteUnbelievedJob(folder, 42, 1797414394000));
    ASSERT_TRUE(zvNoteUnbelievedJob(folder, 42, 7));
    EXPECT_EQ(zvtest::readAll(note(42)), "7\n");
    EXPECT_TRUE(zvWasJobUnbelieved(folder, 42, 7));
    EXPECT_FALSE(zvWasJobUnbelieved(folder, 42, 1797414394000));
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
