// Root's notes stay bounded by number whatever users do: each kind beyond
// its limit loses its oldest notes, and a held job's note goes only once
// cupsd no longer keeps its job.
#include "ZVRootNoteBound.h"

#include "TempDir.h"
#include "ZVDeliveredJobNote.h"
#include "ZVDestinationSettingsNotes.h"
#include "ZVJobVerdictNotes.h"
#include "ZVRootNoteStore.h"
#include "ZVRootNotes.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::int64_t kFirstCreated = 1797414394;

class ZVRootNoteBoundTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root";
        m_notes = zvOpenNotesFolderAsRoot(folder);
        ASSERT_TRUE(m_notes.valid());
    }

    // A note of root's alone in the subfolder (none: the notes folder),
    // last changed at the time given.
    void makeNote(char const* subfolder, std::string const& name, std::string const& text, std::time_t changed) const
    {
        ZVScopedFd const within =
            subfolder ? zvOpenNotesSubfolder(m_notes.get(), subfolder, ZVNoteOpening::kMakeWhenMissing) : ZVScopedFd();
        ZVScopedFd const note = zvOpenNote(subfolder ? within.get() : m_notes.get(), name);
        ASSERT_TRUE(note.valid()) << name;
        ASSERT_TRUE(zvRewriteNote(note.get(), text));
        timespec const times[2] = {{changed, 0}, {changed, 0}};
        ASSERT_EQ(::futimens(note.get(), times), 0);
    }

    std::vector<std::string> names(char const* subfolder, std::string const& prefix) const
    {
        ZVScopedFd const within = zvOpenNotesSubfolder(m_notes.get(), subfolder, ZVNoteOpening::kExistingOnly);
        return within ? zvNoteNames(within.get(), prefix) : std::vector<std::string>();
    }

    zvtest::TempDir dir;
    std::string const folder = dir.file("attempts");
    ZVScopedFd m_notes;
};

// cupsd, as the sweep asks it: every job gone, or every job kept.
ZVJobStatusQuestion cupsdThatKeeps(bool keeps)
{
    return [keeps](std::vector<unsigned long> const& ids) {
        std::vector<ZVJobStatus> told;
        for (unsigned long const id : ids)
            told.push_back(keeps ? ZVJobStatus{false, 4, kFirstCreated + static_cast<std::int64_t>(id)}
                                 : ZVJobStatus{true, std::nullopt, std::nullopt});
        return told;
    };
}

// cupsd that answers no question: every note stays as it is.
std::vector<ZVJobStatus> cupsdThatTellsNothing(std::vector<unsigned long> const&)
{
    return {};
}

// 500 jobs of one user held as not believed, each noted by its run as the
// job's road does (noted, then the sweep): while cupsd keeps them every
// note stays, since without it a moved job would be believed; once they
// are cancelled and purged, the runs that follow bring the folder down to
// its limit, the oldest going first.
TEST_F(ZVRootNoteBoundTest, FiveHundredHeldJobsLeaveTheFolderAtItsBound)
{
    constexpr unsigned long kHeldJobs = 500;
    for (unsigned long id = 1; id <= kHeldJobs; ++id) {
        ASSERT_TRUE(zvNoteUnbelievedJob(folder, id, kFirstCreated + static_cast<std::int64_t>(id)));
        zvForgetGoneJobNotes(folder, cupsdThatKeeps(true));
    }
    EXPECT_EQ(names("unbelieved", "").size(), kHeldJobs);
    std::size_t const limit = zvRootNoteLimit(ZVRootNoteKind::kHeldJob);
    for (unsigned long run = 0; run < kHeldJobs - limit; ++run)
        zvForgetGoneJobNotes(folder, cupsdThatKeeps(false));
    std::vector<std::string> const left = names("unbelieved", "");
    EXPECT_EQ(left.size(), limit);
    for (unsigned long const id : {1UL, kHeldJobs - limit})
        EXPECT_FALSE(zvWasJobUnbelieved(folder, id, kFirstCreated + static_cast<std::int64_t>(id))) << id;
    for (unsigned long const id : {kHeldJobs - limit + 1, kHeldJobs})
        EXPECT_TRUE(zvWasJobUnbelieved(folder, id, kFirstCreated + static_cast<std::int64_t>(id))) << id;
}

// A sweep looks at a few notes a run, in turn: notes long due, named after
// a hundred that are not, are asked about within the runs that take the
// folder round once.
TEST_F(ZVRootNoteBoundTest, TheSweepReachesEveryNoteInTurn)
{
    constexpr unsigned long kNotes = 102;
    constexpr std::array<unsigned long, 2> kLastByName = {98, 99}; // "98-...", "99-..."
    for (unsigned long id = 1; id <= kNotes; ++id)
        ASSERT_TRUE(zvNoteUnbelievedJob(folder, id, kFirstCreated + static_cast<std::int64_t>(id)));
    timespec const old[2] = {{1000, 0}, {1000, 0}};
    for (unsigned long const id : kLastByName)
        ASSERT_EQ(
            ::utimensat(
                AT_FDCWD,
                (folder + "/" + zvUnbelievedJobFileName(id, kFirstCreated + static_cast<std::int64_t>(id))).c_str(),
                old, 0),
            0);
    std::vector<unsigned long> asked;
    ZVJobStatusQuestion const gone = cupsdThatKeeps(false);
    auto const ask = [&](std::vector<unsigned long> const& ids) {
        asked.insert(asked.end(), ids.begin(), ids.end());
        return gone(ids);
    };
    for (std::size_t run = 0; run * kOldNotesLookedAt <= kNotes; ++run)
        zvForgetGoneJobNotes(folder, ask);
    std::ranges::sort(asked);
    EXPECT_EQ(asked, (std::vector<unsigned long>(kLastByName.begin(), kLastByName.end())));
    EXPECT_EQ(names("unbelieved", "").size(), kNotes - kLastByName.size());
}

// Each other kind beyond its limit: the oldest go when a run next adds a
// note of that kind through the store (or, for marks, looks at them), the
// newest stay, and the kinds' limits hold together.
TEST_F(ZVRootNoteBoundTest, EachKindBeyondItsLimitLosesItsOldest)
{
    constexpr std::size_t kBeyond = 3;
    struct Case
    {
        char const* what;
        ZVRootNoteKind kind;
        char const* subfolder; // where the kind lies; none for the notes folder
        std::string prefix;
        std::function<std::string(std::size_t)> nameOf; // the older the smaller
        std::function<void()> run;
        std::vector<std::string> gone; // besides the kBeyond oldest
    } const cases[] = {
        {"delivered jobs' notes, oldest by time-at-creation",
         ZVRootNoteKind::kDeliveredJob,
         "delivered",
         "",
         [](std::size_t i) { return zvJobNoteName(i + 1, kFirstCreated + static_cast<std::int64_t>(i + 1)); },
         [&] { EXPECT_TRUE(ZVRootNoteStore(folder).openDelivered(1, kFirstCreated + 1000).noteDelivered()); },
         {zvJobNoteName(kBeyond + 1, kFirstCreated + static_cast<std::int64_t>(kBeyond + 1))}},
        {"settings notes, as a run on a new destination makes its own",
         ZVRootNoteKind::kDestinationSettings,
         nullptr,
         "settings-",
         [](std::size_t i) {
             return zvDestinationSettingsFileName(ZVDestinationKind::kPrinter, "q" + std::to_string(i));
         },
         [&] {
             ZVRootNoteStore(folder).seeDestinationSettings(ZVDestinationKind::kPrinter, "new",
                                                            {kFirstCreated, "default"}, kFirstCreated);
         },
         {zvDestinationSettingsFileName(ZVDestinationKind::kPrinter, "q" + std::to_string(kBeyond))}},
        {"marks of outlived notes, with their notes",
         ZVRootNoteKind::kOutlivedMark,
         kOutlivedFolder,
         "zvpmon-attempt-",
         [](std::size_t i) { return "zvpmon-attempt-q-" + std::to_string(i + 1); },
         [&] { ZVRootNoteStore(folder).outlivedAttempts("zvpmon", {}, cupsdThatTellsNothing); },
         {}},
    };
    for (Case const& c : cases) {
        std::size_t const limit = zvRootNoteLimit(c.kind);
        std::size_t const made = limit + kBeyond;
        for (std::size_t i = 0; i < made; ++i) {
            auto const changed = static_cast<std::time_t>(kFirstCreated + static_cast<std::int64_t>(i));
            makeNote(c.subfolder, c.nameOf(i), std::to_string(kFirstCreated) + "\n", changed);
            if (c.kind == ZVRootNoteKind::kOutlivedMark)
                makeNote(nullptr, c.nameOf(i), "a server job\n", changed);
        }
        c.run();
        std::vector<std::string> const left = names(c.subfolder ? c.subfolder : ".", c.prefix);
        EXPECT_EQ(left.size(), limit) << c.what;
        std::vector<std::string> gone = c.gone;
        for (std::size_t i = 0; i < kBeyond; ++i)
            gone.push_back(c.nameOf(i));
        for (std::string const& name : gone) {
            EXPECT_FALSE(std::ranges::binary_search(left, name)) << c.what << ": " << name;
            if (c.kind == ZVRootNoteKind::kOutlivedMark) {
                EXPECT_FALSE(std::filesystem::exists(folder + "/" + name)) << c.what << ": " << name;
            }
        }
        EXPECT_TRUE(std::ranges::binary_search(left, c.nameOf(made - 1))) << c.what;
    }
    EXPECT_LE(zvRootNoteLimit(ZVRootNoteKind::kHeldJob) + zvRootNoteLimit(ZVRootNoteKind::kDeliveredJob) +
                  zvRootNoteLimit(ZVRootNoteKind::kDestinationSettings) +
                  zvRootNoteLimit(ZVRootNoteKind::kOutlivedMark),
              kRootNotesBound);
}

} // namespace
