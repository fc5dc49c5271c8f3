#include "ZVBackendAttempt.h"

#include "ScopedEnv.h"
#include "TempDir.h"
#include "ZVBackendRights.h"
#include "ZVJobVerdictNotes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <pwd.h>
#include <set>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr char kUUID[] = "6e780197-817b-3336-5e5a-2e6df525cc04";
constexpr char kOtherUUID[] = "0b1d9e6a-42c7-3a5e-7f10-9c2d4e8b6a31";
constexpr char kOptions[] = "finishings=3 number-up=1 job-uuid=urn:uuid:6e780197-817b-3336-5e5a-2e6df525cc04 "
                            "job-originating-host-name=localhost";
constexpr char kNoteText[] = "vok.example\n300\nFloor2\n42\njdoe\n6e780197-817b-3336-5e5a-2e6df525cc04\n";

ZVBackendCupsJob const kJob{"Floor2", "42", "jdoe", kUUID};

ZVBackendCupsJob with(std::string ZVBackendCupsJob::*field, std::string value)
{
    ZVBackendCupsJob job = kJob;
    job.*field = std::move(value);
    return job;
}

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
        EXPECT_EQ(zvBackendJobUUID(c.options), c.uuid) << (c.options != nullptr ? c.options : "(null)");
}

TEST(ZVBackendCupsJob, TakesTheArgumentsCupsGaveAndTheQueue)
{
    EXPECT_EQ(zvBackendCupsJob("42", "jdoe", kOptions, "Floor2"), kJob);
    EXPECT_EQ(zvBackendCupsJob(nullptr, nullptr, nullptr, nullptr), (ZVBackendCupsJob{"", "", "", ""}));
}

TEST(ZVBackendAttemptFileName, NamesTheQueueAndJobIdSafely)
{
    struct Case
    {
        ZVBackendCupsJob job;
        char const* name;
    } const cases[] = {
        {kJob, "zvtrans-attempt-Floor2-42"},
        {with(&ZVBackendCupsJob::queue, "Floor_2.b-w"), "zvtrans-attempt-Floor_2.b-w-42"},
        // Whatever a queue's name holds stays inside the folder and one
        // name: a separator, a parent, a space, an escape's own sign, UTF-8.
        {with(&ZVBackendCupsJob::queue, "../x/y"), "zvtrans-attempt-..%2Fx%2Fy-42"},
        {with(&ZVBackendCupsJob::queue, ".."), "zvtrans-attempt-..-42"},
        {with(&ZVBackendCupsJob::queue, "Floor 2"), "zvtrans-attempt-Floor%202-42"},
        {with(&ZVBackendCupsJob::queue, "Floor%202"), "zvtrans-attempt-Floor%25202-42"},
        {with(&ZVBackendCupsJob::queue, "B\xC3\xBCro"), "zvtrans-attempt-B%C3%BCro-42"},
        {with(&ZVBackendCupsJob::queue, std::string(239, 'q')), nullptr},
        // No note for a job that cannot be told from others.
        {with(&ZVBackendCupsJob::queue, ""), nullptr},
        {with(&ZVBackendCupsJob::queue, "a\nb"), nullptr},
        {with(&ZVBackendCupsJob::id, ""), nullptr},
        {with(&ZVBackendCupsJob::id, "0"), nullptr},
        {with(&ZVBackendCupsJob::id, "042"), nullptr},
        {with(&ZVBackendCupsJob::id, "4x"), nullptr},
        {with(&ZVBackendCupsJob::id, "-42"), nullptr},
        {with(&ZVBackendCupsJob::user, ""), nullptr},
        {with(&ZVBackendCupsJob::uuid, ""), nullptr},
        {with(&ZVBackendCupsJob::uuid, "6E780197-817B-3336-5E5A-2E6DF525CC04"), nullptr},
    };
    for (Case const& c : cases)
        EXPECT_EQ(zvBackendAttemptFileName("zvtrans", c.job), c.name != nullptr ? c.name : "")
            << c.job.queue << " " << c.job.id;
    // The longest name that still fits.
    EXPECT_EQ(zvBackendAttemptFileName("zvtrans", with(&ZVBackendCupsJob::queue, std::string(236, 'q'))).size(), 255u);
    // Each backend its own notes; a program name is never a path.
    EXPECT_EQ(zvBackendAttemptFileName("zvpmon", kJob), "zvpmon-attempt-Floor2-42");
    for (char const* program : {"", "..", "a/b", "zv.pmon"})
        EXPECT_EQ(zvBackendAttemptFileName(program, kJob), "") << program;
}

TEST(ZVBackendAttemptNote, ReadsOnlyWhatARunWrites)
{
    ZVBackendAttemptNote const note{"vok.example", 300, kJob};
    EXPECT_EQ(zvBackendAttemptNoteText(note), kNoteText);
    EXPECT_EQ(zvParseBackendAttemptNote(kNoteText), note);
    EXPECT_EQ(zvParseBackendAttemptNote(zvBackendAttemptNoteText({"s", 4294967295u, kJob}))->serverJobId, 4294967295u);

    std::string const uuid = std::string(kUUID) + "\n";
    std::string const job = "Floor2\n42\njdoe\n" + uuid;
    std::vector<std::string> const texts = {
        "", "\n", "vok\n300\n", "vok\n300\n" + job.substr(0, job.size() - 1), "vok\n300\n" + job + "\n",
        "\n300\n" + job, "vok\n0\n" + job, "vok\n0300\n" + job, "vok\n4294967296\n" + job, "vok\n30x\n" + job,
        "vok\n 300\n" + job, "vok\n300\n\n42\njdoe\n" + uuid, "vok\n300\nFloor2\n042\njdoe\n" + uuid,
        "vok\n300\nFloor2\n42\n\n" + uuid, "vok\n300\nFloor2\n42\njdoe\nnot-a-uuid\n",
        // The note of an earlier version, named by the UUID alone.
        "vok.example\n300\n"};
    for (std::string const& text : texts)
        EXPECT_FALSE(zvParseBackendAttemptNote(text).has_value()) << text;
    EXPECT_EQ(zvBackendAttemptNoteText({"a\nb", 300, kJob}), "");
    EXPECT_EQ(zvBackendAttemptNoteText({"vok", 0, kJob}), "");
    EXPECT_EQ(zvBackendAttemptNoteText({"vok", 300, with(&ZVBackendCupsJob::user, "a\nb")}), "");
    EXPECT_EQ(zvBackendAttemptNoteText({"vok", 300, with(&ZVBackendCupsJob::user, std::string(4096, 'u'))}), "");
}

// A folder of root's, as the product's own folder is, with the notes
// folder in it.
struct NotesTree
{
    ZVBackendAttempt open(ZVBackendCupsJob const& job = kJob, char const* program = "zvtrans") const
    {
        return {program, job, folder};
    }
    std::string note(char const* name = "zvtrans-attempt-Floor2-42") const { return folder + "/" + name; }
    // The mark that tells the note outlived its run.
    std::string mark(char const* name = "zvtrans-attempt-Floor2-42") const { return folder + "/outlived/" + name; }

    zvtest::TempDir dir;
    std::string const folder = dir.file("attempts");
};

void giveTo(passwd const& user, std::string const& path)
{
    ASSERT_EQ(::lchown(path.c_str(), user.pw_uid, user.pw_gid), 0) << path;
}

// Opening needs root, and the cases that give files away need lp.
class ZVBackendAttemptTest : public ::testing::Test, protected NotesTree
{
protected:
    void SetUp() override
    {
        m_lp = ::getpwnam("lp");
        if (::geteuid() != 0 || m_lp == nullptr)
            GTEST_SKIP() << "needs root and the user lp";
    }

    passwd const* m_lp = nullptr;
};

TEST_F(ZVBackendAttemptTest, ARunFindsTheEarlierRunsJobAtTheSameServerOnly)
{
    ZVBackendAttempt const first = open();
    EXPECT_TRUE(first.keeps()) << first.unkept();
    EXPECT_FALSE(first.earlier("vok.example").has_value());
    ASSERT_TRUE(first.note("vok.example", 300));
    EXPECT_EQ(first.path(), note());
    EXPECT_EQ(zvtest::modeOf(folder), 0700u);
    EXPECT_EQ(zvtest::modeOf(first.path()), 0600u);
    EXPECT_EQ(zvtest::readAll(first.path()), kNoteText);

    ZVBackendAttempt const again = open();
    EXPECT_EQ(again.earlier("vok.example"), 300u);
    EXPECT_FALSE(again.earlier("other.example").has_value());
    // A shorter note replaces a longer one whole.
    ASSERT_TRUE(again.note("vok", 301));
    EXPECT_EQ(open().earlier("vok"), 301u);
    EXPECT_TRUE(again.forget());
    EXPECT_FALSE(open().earlier("vok").has_value());
    EXPECT_EQ(zvtest::readAll(first.path()), "");
}

// A submitter may give his job another job's UUID, and cupsd may give a job
// id again once it has lost its job history: the note names the earlier run
// of this job only when queue, job id, user and UUID are all this job's.
TEST_F(ZVBackendAttemptTest, ANoteOfAnotherJobIsNeverThisJobsEarlierRun)
{
    ASSERT_TRUE(open().note("vok.example", 300));
    ZVBackendCupsJob const others[] = {
        with(&ZVBackendCupsJob::user, "mallory"), with(&ZVBackendCupsJob::uuid, kOtherUUID),
        with(&ZVBackendCupsJob::queue, "Floor3"), with(&ZVBackendCupsJob::id, "43"),
        {"Floor3", "43", "mallory", kUUID},
    };
    for (ZVBackendCupsJob const& other : others) {
        ZVBackendAttempt const attempt = open(other);
        EXPECT_FALSE(attempt.earlier("vok.example").has_value()) << attempt.path();
    }
    // Another job on its own queue leaves this job's note as it was.
    ZVBackendAttempt const copier = open({"Floor3", "43", "mallory", kUUID});
    ASSERT_TRUE(copier.note("vok.example", 500));
    EXPECT_TRUE(copier.forget());
    EXPECT_EQ(open().earlier("vok.example"), 300u);
}

TEST_F(ZVBackendAttemptTest, TwoBackendsNeverReadEachOthersNotes)
{
    ASSERT_TRUE(open(kJob, "zvtrans").note("127.0.0.1", 300));
    ZVBackendAttempt const capture = open(kJob, "zvpmon");
    EXPECT_FALSE(capture.earlier("127.0.0.1").has_value());
    EXPECT_TRUE(capture.forget());
    EXPECT_EQ(open(kJob, "zvtrans").earlier("127.0.0.1"), 300u);
}

TEST_F(ZVBackendAttemptTest, AJobWithoutUuidKeepsNoNote)
{
    for (ZVBackendAttempt const& attempt : {open(with(&ZVBackendCupsJob::uuid, "")), ZVBackendAttempt()}) {
        EXPECT_FALSE(attempt.keeps());
        EXPECT_TRUE(attempt.path().empty());
        EXPECT_FALSE(attempt.unkept().empty());
        EXPECT_FALSE(attempt.note("vok.example", 300));
        EXPECT_FALSE(attempt.forget());
        EXPECT_FALSE(attempt.earlier("vok.example").has_value());
    }
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(ZVBackendAttemptTest, ANoteThatDoesNotParseIsReplaced)
{
    ZVBackendAttempt const cut = open();
    zvtest::writeFile(cut.path(), "vok.example\n300\nFloor2\n");
    ZVBackendAttempt const attempt = open();
    EXPECT_FALSE(attempt.earlier("vok.example").has_value());
    ASSERT_TRUE(attempt.note("vok.example", 301));
    EXPECT_EQ(open().earlier("vok.example"), 301u);
}

struct PlantedCase
{
    char const* name;
    // Makes what a note of root's alone in a folder of root's alone became
    // where lp had a hand.
    std::function<void(NotesTree const&, passwd const& lp)> plant;
    bool believed;
};

// Anything CUPS's user could have written or replaced is no note: neither
// read nor written over, and the job runs without one.
TEST_F(ZVBackendAttemptTest, ANoteOrFolderThatIsNotRootsAloneIsNeverBelieved)
{
    PlantedCase const cases[] = {
        {"root's own note", [](NotesTree const&, passwd const&) {}, true},
        {"a note lp owns", [](NotesTree const& t, passwd const& lp) { giveTo(lp, t.note()); }, false},
        {"a note its group may write",
         [](NotesTree const& t, passwd const&) { ASSERT_EQ(::chmod(t.note().c_str(), 0620), 0); }, false},
        {"a link to a note of root's",
         [](NotesTree const& t, passwd const&) {
             std::filesystem::rename(t.note(), t.dir.file("elsewhere"));
             std::filesystem::create_symlink(t.dir.file("elsewhere"), t.note());
         },
         false},
        {"a second name of the note",
         [](NotesTree const& t, passwd const&) { std::filesystem::create_hard_link(t.note(), t.note("x")); }, false},
        {"a folder lp owns", [](NotesTree const& t, passwd const& lp) { giveTo(lp, t.folder); }, false},
        {"a folder lp's group may write",
         [](NotesTree const& t, passwd const& lp) {
             ASSERT_EQ(::chown(t.folder.c_str(), 0, lp.pw_gid), 0);
             ASSERT_EQ(::chmod(t.folder.c_str(), 0770), 0);
         },
         false},
        {"a link to a folder of root's",
         [](NotesTree const& t, passwd const&) {
             std::filesystem::rename(t.folder, t.dir.file("elsewhere"));
             std::filesystem::create_directory_symlink(t.dir.file("elsewhere"), t.folder);
         },
         false},
        {"a parent anyone may write",
         [](NotesTree const& t, passwd const&) { ASSERT_EQ(::chmod(t.dir.path().c_str(), 0777), 0); }, false},
        {"a parent lp owns", [](NotesTree const& t, passwd const& lp) { giveTo(lp, t.dir.path()); }, false},
    };
    for (PlantedCase const& c : cases) {
        SCOPED_TRACE(c.name);
        NotesTree const t;
        ASSERT_TRUE(std::filesystem::create_directory(t.folder));
        ASSERT_EQ(::chmod(t.folder.c_str(), 0700), 0);
        zvtest::writeFile(t.note(), kNoteText);
        ASSERT_EQ(::chmod(t.note().c_str(), 0600), 0);
        c.plant(t, *m_lp);
        ZVBackendAttempt const attempt = t.open();
        EXPECT_EQ(attempt.keeps(), c.believed) << attempt.unkept();
        EXPECT_EQ(attempt.earlier("vok.example"), c.believed ? std::optional<unsigned>(300) : std::nullopt);
        if (!c.believed) {
            EXPECT_FALSE(attempt.note("vok.example", 301));
            EXPECT_EQ(zvtest::readAll(t.note()), kNoteText);
        }
    }
}

enum class RunEnd
{
    kEnded,  // the attempt goes out of scope
    kKilled, // the process ends without ending it
};

// What a child process that gave root up as a backend does (the test
// process keeps its rights): true when steps returned true. The attempt
// keeps the job's note jobNote, and marks its note where marking says.
bool passesAfterGivingUpRoot(std::function<bool(ZVBackendAttempt const&)> const& steps, std::string const& folder,
                             RunEnd end = RunEnd::kEnded, ZVNoteMarking marking = ZVNoteMarking::kUnmarked,
                             std::string const& jobNote = {})
{
    pid_t const child = ::fork();
    if (child == 0) {
        bool passed = false;
        {
            ZVBackendAttempt const attempt("zvtrans", kJob, folder, jobNote, marking);
            passed = attempt.keeps() && zvBackendLimitRights(ZVBackendRights::kNone) && ::geteuid() != 0 &&
                     ::access(folder.c_str(), X_OK) != 0 && steps(attempt);
            if (end == RunEnd::kKilled)
                ::_exit(passed ? 0 : 1);
        }
        ::_exit(passed ? 0 : 1);
    }
    int status = -1;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The note opened as root is written after root is given up, though the
// folder is then closed to the process; a run that is not root opens none.
TEST_F(ZVBackendAttemptTest, ANoteOpenedAsRootIsWrittenAfterRootIsGivenUp)
{
    zvtest::ScopedEnv const cupsUser("CUPS_SERVERROOT", "/nonexistent");
    ASSERT_TRUE(passesAfterGivingUpRoot(
        [this](ZVBackendAttempt const& attempt) {
            return attempt.note("vok.example", 300) && !open().keeps() && !open().earlier("vok.example");
        },
        folder));
    EXPECT_EQ(open().earlier("vok.example"), 300u);
    ASSERT_TRUE(passesAfterGivingUpRoot(
        [](ZVBackendAttempt const& attempt) { return attempt.earlier("vok.example") == 300u && attempt.forget(); },
        folder));
    EXPECT_FALSE(open().earlier("vok.example").has_value());
}

// Emptied notes are finished jobs': those a day old go when a run opens its
// own; a full note, whatever its age, is a job's still to run again.
TEST_F(ZVBackendAttemptTest, EmptyNotesADayOldAreRemoved)
{
    struct Kept
    {
        char const* name;
        char const* text;
        std::chrono::hours age;
        bool kept;
    } const notes[] = {
        {"zvtrans-attempt-Floor2-7", "", std::chrono::hours(25), false},
        {"zvpmon-attempt-Floor2-8", "", std::chrono::hours(25), false},
        {"zvtrans-attempt-Floor2-9", "", std::chrono::hours(23), true},
        {"zvtrans-attempt-Floor2-10", kNoteText, std::chrono::hours(24 * 90), true},
    };
    ASSERT_TRUE(open().keeps());
    auto const now = std::filesystem::file_time_type::clock::now();
    for (Kept const& n : notes) {
        zvtest::writeFile(note(n.name), n.text);
        std::filesystem::last_write_time(note(n.name), now - n.age);
    }
    ZVBackendAttempt const attempt = open();
    EXPECT_TRUE(attempt.keeps());
    for (Kept const& n : notes)
        EXPECT_EQ(std::filesystem::exists(note(n.name)), n.kept) << n.name;
    EXPECT_TRUE(std::filesystem::exists(attempt.path()));
}

// A run that ends with nothing left to remember removes its note, though
// it gave root up long before; a full note stays for the next run, and so
// does the note of a run that was killed, emptied or not.
TEST_F(ZVBackendAttemptTest, ARunThatEndsWithItsNoteEmptyRemovesIt)
{
    zvtest::ScopedEnv const cupsUser("CUPS_SERVERROOT", "/nonexistent");
    auto const forgets = [](ZVBackendAttempt const& attempt) {
        return attempt.note("vok.example", 300) && attempt.forget();
    };
    ASSERT_TRUE(passesAfterGivingUpRoot(forgets, folder, RunEnd::kKilled));
    EXPECT_EQ(zvtest::readAll(note()), "");
    EXPECT_TRUE(std::filesystem::exists(note()));
    ASSERT_TRUE(passesAfterGivingUpRoot(forgets, folder));
    EXPECT_FALSE(std::filesystem::exists(note()));
    ASSERT_TRUE(passesAfterGivingUpRoot(
        [](ZVBackendAttempt const& attempt) { return attempt.note("vok.example", 300); }, folder));
    EXPECT_EQ(zvtest::readAll(note()), kNoteText);
    // A run as root alike, that opened an empty note and wrote nothing.
    std::filesystem::resize_file(note(), 0);
    {
        ZVBackendAttempt const attempt = open();
        EXPECT_TRUE(std::filesystem::exists(attempt.path()));
    }
    EXPECT_FALSE(std::filesystem::exists(note()));
}

// The job's own note (its user's belief) goes only with a run that ended
// the job for good, and only empty; the run's note goes with any end.
TEST_F(ZVBackendAttemptTest, TheJobsNoteGoesWithTheRunThatEndsTheJob)
{
    struct Case
    {
        char const* name;
        char const* jobNoteText;
        bool jobEnded;
        bool jobNoteStays;
    } const cases[] = {
        {"a run that ends the job", "", true, false},
        {"a run that may run again", "", false, true},
        {"a job's note that is not empty", "-\n", true, true},
    };
    ASSERT_TRUE(open().keeps());
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string const jobNote = note("believed-42-1700000000");
        zvtest::writeFile(jobNote, c.jobNoteText);
        {
            ZVBackendAttempt attempt("zvtrans", kJob, folder, "believed-42-1700000000");
            ASSERT_TRUE(attempt.keeps());
            if (c.jobEnded)
                attempt.jobEnded();
        }
        EXPECT_FALSE(std::filesystem::exists(note()));
        EXPECT_EQ(std::filesystem::exists(jobNote), c.jobNoteStays);
        std::filesystem::remove(jobNote);
    }
}

// However many old notes the folder holds, a start looks at a few of them,
// and the later starts take the rest.
TEST_F(ZVBackendAttemptTest, AStartRemovesOnlyAFewOldNotes)
{
    ASSERT_TRUE(open().keeps());
    constexpr int kOld = 3 * kOldNotesLookedAt;
    auto const old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(25);
    for (int id = 1; id <= kOld; ++id) {
        std::string const name = note(("zvpmon-attempt-Floor2-" + std::to_string(1000 + id)).c_str());
        zvtest::writeFile(name, "");
        std::filesystem::last_write_time(name, old);
    }
    auto const left = [this] {
        auto const files = std::filesystem::directory_iterator(folder);
        return std::distance(begin(files), end(files));
    };
    ASSERT_TRUE(open().keeps());
    EXPECT_EQ(left(), kOld - kOldNotesLookedAt);
    for (int start = 0; start < 2; ++start)
        ASSERT_TRUE(open().keeps());
    EXPECT_EQ(left(), 0);
}

// The test process adopts the removers of the runs it started once their
// runs are gone, so that it can wait for them as cupsd never does.
class AdoptedRemovers
{
public:
    AdoptedRemovers() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
    ~AdoptedRemovers()
    {
        waitForAll();
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    }
    AdoptedRemovers(AdoptedRemovers const&) = delete;
    AdoptedRemovers& operator=(AdoptedRemovers const&) = delete;

    // Returns once every child of the process has ended.
    static void waitForAll()
    {
        while (::waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
        }
    }
};

// The note of kJob's user's belief, as the backends name it.
std::string const kJobNote = zvBelievedJobFileName(42, 1700000000);
std::string const kJobNoteMark = kJobNote + "\n";

// A note that outlives its run is marked for a later run of another job,
// with the job's note; one its run removed has no mark, nor does one whose
// run keeps no marks.
TEST_F(ZVBackendAttemptTest, ANoteThatOutlivesItsRunIsMarked)
{
    zvtest::ScopedEnv const cupsUser("CUPS_SERVERROOT", "/nonexistent");
    auto const noted = [](ZVBackendAttempt const& attempt) { return attempt.note("127.0.0.1", 300); };
    auto const forgotten = [](ZVBackendAttempt const& attempt) {
        return attempt.note("127.0.0.1", 300) && attempt.forget();
    };
    struct Case
    {
        char const* what;
        std::function<bool(ZVBackendAttempt const&)> steps;
        RunEnd end;
        ZVNoteMarking marking;
        bool noteStays;
        char const* mark; // nullptr: none
    } const cases[] = {
        {"killed with its server job noted", noted, RunEnd::kKilled, ZVNoteMarking::kMarkOutlived, true,
         kJobNoteMark.c_str()},
        {"killed with its note emptied", forgotten, RunEnd::kKilled, ZVNoteMarking::kMarkOutlived, true,
         kJobNoteMark.c_str()},
        {"ended with its server job noted", noted, RunEnd::kEnded, ZVNoteMarking::kMarkOutlived, true,
         kJobNoteMark.c_str()},
        {"ended with its note emptied", forgotten, RunEnd::kEnded, ZVNoteMarking::kMarkOutlived, false, nullptr},
        {"killed, keeping no marks", noted, RunEnd::kKilled, ZVNoteMarking::kUnmarked, true, nullptr},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(folder);
        {
            AdoptedRemovers const adopted;
            ASSERT_TRUE(passesAfterGivingUpRoot(c.steps, folder, c.end, c.marking, kJobNote));
        }
        EXPECT_EQ(std::filesystem::exists(note()), c.noteStays);
        EXPECT_EQ(std::filesystem::exists(mark()), c.mark != nullptr);
        if (c.mark != nullptr) {
            EXPECT_EQ(zvtest::readAll(mark()), c.mark);
            EXPECT_EQ(zvtest::modeOf(mark()), 0600u);
            EXPECT_EQ(zvtest::modeOf(folder + "/outlived"), 0700u);
        }
    }
    // A later run of the job that removes its note removes the mark too.
    {
        AdoptedRemovers const adopted;
        ASSERT_TRUE(passesAfterGivingUpRoot(noted, folder, RunEnd::kKilled, ZVNoteMarking::kMarkOutlived, kJobNote));
    }
    ASSERT_TRUE(std::filesystem::exists(mark()));
    ASSERT_TRUE(passesAfterGivingUpRoot(forgotten, folder, RunEnd::kEnded, ZVNoteMarking::kMarkOutlived, kJobNote));
    EXPECT_FALSE(std::filesystem::exists(note()));
    EXPECT_FALSE(std::filesystem::exists(mark()));
}

// cupsd kills a job's processes by the group it started the run in (and
// starts each run as the leader of one): the remover is not among them.
TEST_F(ZVBackendAttemptTest, ARunKilledWithItsProcessGroupLeavesItsNoteMarked)
{
    AdoptedRemovers const adopted;
    ZVFdPair ready;
    ASSERT_TRUE(zvMakePipe(ready, O_CLOEXEC));
    pid_t const run = ::fork();
    if (run == 0) {
        ::setpgid(0, 0);
        ZVBackendAttempt const attempt("zvtrans", kJob, folder, kJobNote, ZVNoteMarking::kMarkOutlived);
        char const noted = attempt.note("127.0.0.1", 300) ? 1 : 0;
        if (::write(ready.second.get(), &noted, 1) == 1)
            ::pause();
        ::_exit(1);
    }
    ASSERT_GT(run, 0);
    ready.second.reset();
    char noted = 0;
    ASSERT_EQ(::read(ready.first.get(), &noted, 1), 1);
    ASSERT_EQ(noted, 1);
    ASSERT_EQ(::kill(-run, SIGKILL), 0);
    AdoptedRemovers::waitForAll();
    EXPECT_EQ(zvtest::readAll(note()), "127.0.0.1\n300\nFloor2\n42\njdoe\n" + std::string(kUUID) + "\n");
    EXPECT_EQ(zvtest::readAll(mark()), kJobNoteMark);
}

// What cupsd says of a job that does not run again (one it no longer
// knows), one held, and one it did not tell of.
ZVJobStatus statusOf(ZVJobRunsAgain runs)
{
    switch (runs) {
    case ZVJobRunsAgain::kNoMore:
        return {true, std::nullopt, std::nullopt};
    case ZVJobRunsAgain::kMayRun:
        return {false, 4, 1797414394};
    case ZVJobRunsAgain::kUnknown:
        break;
    }
    return {};
}

// cupsd's answers for a later run's question, by CUPS job id, and the ids
// it was asked about.
struct ScriptedCupsd
{
    ZVJobStatusQuestion question()
    {
        return [this](std::vector<unsigned long> const& ids) {
            asked.push_back(ids);
            std::vector<ZVJobStatus> told;
            for (unsigned long const id : ids)
                told.push_back(statusOf(runs.contains(id) ? runs.at(id) : ZVJobRunsAgain::kNoMore));
            return told;
        };
    }

    std::map<unsigned long, ZVJobRunsAgain> runs;
    std::vector<std::vector<unsigned long>> asked;
};

ZVBackendCupsJob const kOtherJob{"Floor3", "43", "mallory", kOtherUUID};

class ZVOutlivedAttemptsTest : public ZVBackendAttemptTest
{
protected:
    // A run of kJob that noted its server job (and, unless noted says not,
    // kept it), killed.
    void killRun(bool noted = true)
    {
        zvtest::ScopedEnv const cupsUser("CUPS_SERVERROOT", "/nonexistent");
        ASSERT_TRUE(zvNoteBelievedJob(folder, 42, 1700000000));
        AdoptedRemovers const adopted;
        ASSERT_TRUE(passesAfterGivingUpRoot(
            [noted](ZVBackendAttempt const& attempt) {
                return attempt.note("127.0.0.1", 300) && (noted || attempt.forget());
            },
            folder, RunEnd::kKilled, ZVNoteMarking::kMarkOutlived, kJobNote));
    }

    std::vector<ZVBackendAttempt> sweep(ZVBackendCupsJob const& own = kOtherJob)
    {
        return zvOutlivedAttempts("zvtrans", own, folder, m_cupsd.question());
    }

    // The note, the job's note and the mark, as far as they are there.
    std::vector<std::string> left() const
    {
        std::vector<std::string> there;
        for (std::string const& path : {note(), note(kJobNote.c_str()), mark()}) {
            if (std::filesystem::exists(path))
                there.push_back(std::filesystem::path(path).filename());
        }
        return there;
    }

    ScriptedCupsd m_cupsd;
};

std::vector<std::string> const kAllThree = {"zvtrans-attempt-Floor2-42", kJobNote, "zvtrans-attempt-Floor2-42"};

// Another job's run finds the killed run's server job once cupsd runs that
// job no more; once it has ended it, the notes go with that run.
TEST_F(ZVOutlivedAttemptsTest, AKilledRunOfAJobCupsdRunsNoMoreIsEndedByAnotherJobsRun)
{
    killRun();
    {
        std::vector<ZVBackendAttempt> found = sweep();
        EXPECT_EQ(m_cupsd.asked, (std::vector<std::vector<unsigned long>>{{42}}));
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].earlier("127.0.0.1"), 300u);
        EXPECT_EQ(left(), kAllThree);
        ASSERT_TRUE(found[0].forget());
        found[0].jobEnded();
    }
    EXPECT_EQ(left(), std::vector<std::string>());
}

// Whatever cupsd does not say has ended stays for a later run, and so does
// a server job that this run did not end.
TEST_F(ZVOutlivedAttemptsTest, ANoteStaysMarkedUntilItsServerJobIsEnded)
{
    killRun();
    for (ZVJobRunsAgain const runs : {ZVJobRunsAgain::kMayRun, ZVJobRunsAgain::kUnknown}) {
        m_cupsd.runs[42] = runs;
        EXPECT_TRUE(sweep().empty());
        EXPECT_EQ(left(), kAllThree);
    }
    m_cupsd.runs.clear();
    ASSERT_EQ(sweep().size(), 1u); // not ended
    EXPECT_EQ(left(), kAllThree);
    EXPECT_EQ(zvtest::readAll(mark()), kJobNoteMark);
    EXPECT_EQ(sweep().size(), 1u);
}

// A note with no server job to end goes at once with the job's note and
// the mark, once cupsd runs its job no more: an emptied one, one cut short
// as it was written, or one that another job's fields fill.
TEST_F(ZVOutlivedAttemptsTest, ANoteWithNothingToEndGoesAtOnce)
{
    std::string const othersFields = "127.0.0.1\n300\nFloor3\n43\nmallory\n" + std::string(kOtherUUID) + "\n";
    for (char const* text : {"", "127.0.0.1\n300\nFloor2\n", othersFields.c_str()}) {
        SCOPED_TRACE(text);
        killRun();
        zvtest::writeFile(note(), text);
        EXPECT_TRUE(sweep().empty());
        EXPECT_EQ(left(), std::vector<std::string>());
    }
    EXPECT_EQ(m_cupsd.asked.size(), 3u);
}

// The run's own job ends its earlier run itself, and a mark whose note went
// is no question for cupsd.
TEST_F(ZVOutlivedAttemptsTest, NeitherTheRunsOwnJobNorAGoneNoteIsAskedAbout)
{
    killRun(false);
    EXPECT_TRUE(sweep(kJob).empty());
    EXPECT_EQ(left(), kAllThree);
    ASSERT_TRUE(std::filesystem::remove(note()));
    EXPECT_TRUE(sweep().empty());
    EXPECT_TRUE(m_cupsd.asked.empty());
    EXPECT_EQ(left(), std::vector<std::string>{kJobNote});
}

// However many marks the folder holds, a run asks about a few of them, and
// the later runs take the rest.
TEST_F(ZVOutlivedAttemptsTest, ARunAsksAboutAFewMarksOnly)
{
    killRun(false);
    std::filesystem::remove(mark());
    constexpr std::size_t kMarks = 3 * kOutlivedMarksLookedAt;
    for (std::size_t id = 1000; id < 1000 + kMarks; ++id) {
        std::string const name = "zvtrans-attempt-Floor2-" + std::to_string(id);
        for (std::string const& path : {note(name.c_str()), mark(name.c_str())}) {
            zvtest::writeFile(path, "");
            ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
        }
    }
    for (std::size_t run = 1; run <= 3; ++run) {
        EXPECT_TRUE(sweep().empty());
        ASSERT_EQ(m_cupsd.asked.size(), run);
        EXPECT_EQ(m_cupsd.asked.back().size(), kOutlivedMarksLookedAt);
    }
    auto const files = std::filesystem::directory_iterator(folder + "/outlived");
    EXPECT_EQ(std::distance(begin(files), end(files)), 0);
}

// Runs that start together never end one server job twice: the first
// claims the note while its attempt lasts, and the others pass it by
// without asking cupsd; once that attempt ended the job, nothing is left.
TEST_F(ZVOutlivedAttemptsTest, ANoteClaimedByOneRunIsEndedByNoOther)
{
    killRun();
    {
        std::vector<ZVBackendAttempt> first = sweep();
        ASSERT_EQ(first.size(), 1u);
        m_cupsd.asked.clear();
        EXPECT_TRUE(sweep().empty()) << "a second run found the claimed note";
        EXPECT_TRUE(m_cupsd.asked.empty());
        ASSERT_TRUE(first[0].forget());
        first[0].jobEnded();
    }
    EXPECT_TRUE(sweep().empty());
    EXPECT_EQ(left(), std::vector<std::string>());
    // A run whose attempt did not end the job lets the next one try.
    killRun();
    ASSERT_EQ(sweep().size(), 1u);
    EXPECT_EQ(sweep().size(), 1u);
}

// Marks of jobs that may still run stay, and each run asks about the marks
// after those the run before asked about, by name: in turn, every mark is
// asked about, however many stay.
TEST_F(ZVOutlivedAttemptsTest, MarksThatStayAreAskedAboutInTurn)
{
    killRun(false);
    std::filesystem::remove(mark());
    constexpr std::size_t kMarks = 2 * kOutlivedMarksLookedAt + 3;
    std::set<unsigned long> marked;
    for (unsigned long id = 1000; id < 1000 + kMarks; ++id) {
        std::string const name = "zvtrans-attempt-Floor2-" + std::to_string(id);
        for (std::string const& path : {note(name.c_str()), mark(name.c_str())}) {
            zvtest::writeFile(path, "");
            ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
        }
        m_cupsd.runs[id] = ZVJobRunsAgain::kMayRun;
        marked.insert(id);
    }
    std::set<unsigned long> asked;
    for (int run = 0; run < 3; ++run) {
        EXPECT_TRUE(sweep().empty());
        ASSERT_EQ(m_cupsd.asked.size(), static_cast<std::size_t>(run + 1));
        EXPECT_EQ(m_cupsd.asked.back().size(), kOutlivedMarksLookedAt);
        asked.insert(m_cupsd.asked.back().begin(), m_cupsd.asked.back().end());
    }
    EXPECT_EQ(asked, marked);
}

// Only what a remover writes, in a folder of root's alone, marks a note.
TEST_F(ZVOutlivedAttemptsTest, AMarkNamesOnlyANoteOfTheProgramAndAPlainJobNote)
{
    killRun();
    std::string_view why;
    ZVScopedFd const notes = zvOpenNotesFolder(folder, why);
    ASSERT_TRUE(notes.valid()) << why;
    struct Case
    {
        char const* text;
        char const* jobNote;
    } const cases[] = {
        {kJobNoteMark.c_str(), kJobNote.c_str()},
        {"", ""},
        {kJobNote.c_str(), ""},
        {"a/b\n", ""},
        {"..\n", ""},
        {"x\ny\n", ""},
        {"\n", ""},
    };
    for (Case const& c : cases) {
        zvtest::writeFile(mark(), c.text);
        EXPECT_EQ(zvOutlivedNotes(notes.get(), "zvtrans-attempt-", 8),
                  (std::vector<ZVOutlivedNote>{{"zvtrans-attempt-Floor2-42", c.jobNote}}))
            << c.text;
    }
    EXPECT_TRUE(zvOutlivedNotes(notes.get(), "zvpmon-attempt-", 8).empty());
    giveTo(*m_lp, mark());
    EXPECT_TRUE(zvOutlivedNotes(notes.get(), "zvtrans-attempt-", 8).empty());
    ASSERT_EQ(::lchown(mark().c_str(), 0, 0), 0);
    giveTo(*m_lp, folder + "/outlived");
    EXPECT_TRUE(zvOutlivedNotes(notes.get(), "zvtrans-attempt-", 8).empty());
}

} // namespace
