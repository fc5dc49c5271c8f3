// The one store of root's notes a job's road goes through: the job's belief
// reaches the job's attempt, a kind at its limit makes room only for a note
// it does not hold yet, and a store made before the product tree is named
// follows the tree named when it is used.
#include "ZVRootNoteStore.h"

#include "ScopedEnv.h"
#include "TempDir.h"
#include "ZVJobVerdictNotes.h"
#include "ZVRootNoteBound.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>

namespace {

constexpr std::int64_t kStoredJobCreated = 1797414394;
ZVBackendCupsJob const kStoredJob{"Floor2", "42", "jdoe", "6e780197-817b-3336-5e5a-2e6df525cc04"};

class ZVRootNoteStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root";
    }

    std::size_t count(std::string const& within, std::string const& prefix) const
    {
        std::size_t found = 0;
        for (auto const& entry : std::filesystem::directory_iterator(folder + within))
            found += entry.path().filename().string().starts_with(prefix) ? 1 : 0;
        return found;
    }

    zvtest::TempDir dir;
    std::string const folder = dir.file("attempts");
};

// The belief the store noted goes with the run that ends the job for good,
// through the attempt the same store opens, and stays for one that may run
// again; a store that noted no belief gives its attempt none to remove.
TEST_F(ZVRootNoteStoreTest, TheJobsBeliefGoesWithTheAttemptThatEndsTheJob)
{
    struct Case
    {
        char const* name;
        bool believed;
        bool jobEnded;
        bool beliefStays;
    } const cases[] = {
        {"a run that ends the job", true, true, false},
        {"a run that may run again", true, false, true},
        {"a belief noted by another store", false, true, true},
    };
    std::string const belief = folder + "/" + zvBelievedJobFileName(42, kStoredJobCreated);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ZVRootNoteStore store(folder);
        if (c.believed)
            ASSERT_TRUE(store.noteBelievedJob(42, kStoredJobCreated));
        else
            ASSERT_TRUE(ZVRootNoteStore(folder).noteBelievedJob(42, kStoredJobCreated));
        {
            ZVBackendAttempt attempt = store.openAttempt("zvtrans", kStoredJob, ZVNoteMarking::kUnmarked);
            ASSERT_TRUE(attempt.keeps()) << attempt.unkept();
            if (c.jobEnded)
                attempt.jobEnded();
        }
        EXPECT_EQ(std::filesystem::exists(belief), c.beliefStays);
        EXPECT_TRUE(store.wasJobBelieved(42, kStoredJobCreated) == c.beliefStays);
        std::filesystem::remove(belief);
    }
}

// With a kind at its limit, a run of a job whose note is there already
// (cupsd runs a job again, a queue runs its next job) removes nothing; only
// a new note takes the room of the oldest.
TEST_F(ZVRootNoteStoreTest, AKindAtItsLimitMakesRoomOnlyForANewNote)
{
    struct Case
    {
        char const* name;
        ZVRootNoteKind kind;
        std::string within; // where the kind lies in the notes folder
        std::string prefix;
        std::function<void(ZVRootNoteStore const&, std::size_t)> open; // the note of the i-th job or queue
    } const cases[] = {
        {"delivered jobs' notes", ZVRootNoteKind::kDeliveredJob, "/delivered", "",
         [](ZVRootNoteStore const& store, std::size_t i) {
             auto const id = static_cast<unsigned long>(i + 1);
             EXPECT_TRUE(store.openDelivered(id, kStoredJobCreated + static_cast<std::int64_t>(id)).noteDelivered());
         }},
        {"settings notes", ZVRootNoteKind::kDestinationSettings, "", kSettingsPrefix,
         [](ZVRootNoteStore const& store, std::size_t i) {
             store.seeDestinationSettings(ZVDestinationKind::kPrinter, "q" + std::to_string(i),
                                          {kStoredJobCreated, "default"}, kStoredJobCreated);
         }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ZVRootNoteStore const store(folder);
        std::size_t const limit = zvRootNoteLimit(c.kind);
        for (std::size_t i = 0; i < limit; ++i)
            c.open(store, i);
        ASSERT_EQ(count(c.within, c.prefix), limit);
        // The newest, run again twice: the oldest must stay.
        c.open(store, limit - 1);
        c.open(store, limit - 1);
        EXPECT_EQ(count(c.within, c.prefix), limit) << "a note that is there made room";
        c.open(store, limit);
        EXPECT_EQ(count(c.within, c.prefix), limit);
    }
}

// The backends make their store before the product tree is read: each call
// goes to the notes folder of the tree named then.
TEST_F(ZVRootNoteStoreTest, TheBackendsStoreFollowsTheProductTreeNamedWhenUsed)
{
    ZVRootNoteStore store;
    zvtest::ScopedEnv const root("ZV_ROOT", dir.path().c_str());
    EXPECT_EQ(store.folder(), zvBackendAttemptFolder());
    EXPECT_EQ(store.folder().rfind(dir.path(), 0), 0u) << store.folder();
    std::filesystem::create_directories(std::filesystem::path(store.folder()).parent_path());
    ASSERT_TRUE(store.noteUnbelievedJob(7, kStoredJobCreated));
    EXPECT_TRUE(zvWasJobUnbelieved(zvBackendAttemptFolder(), 7, kStoredJobCreated));
}

} // namespace
