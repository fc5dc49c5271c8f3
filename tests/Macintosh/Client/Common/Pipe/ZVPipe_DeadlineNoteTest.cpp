// The note a job leaves when its wait for the user's login controller runs
// out: which user's jobs it holds, for how long, and that nothing but a
// note of root's alone, naming that user, holds any job.
#include "ZVPipe_DeadlineNote.h"

#include "ScopedEnv.h"
#include "TempDir.h"
#include "ZVBackendRights.h"
#include "ZVJobUserRule.h"
#include "ZVPipe_LoginDialogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <pwd.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using WallClock = std::chrono::system_clock;

WallClock::time_point const kEnd = WallClock::time_point(1'700'000'000'123ms);
ZVPipe_DeadlineEnd const kSilentPorts{ZVPipe_HoldCause::kNotConnected,
                                      "a program of that user took the connection on port 1953 and did not answer "
                                      "in time",
                                      kEnd, 99000ms};
constexpr char kSilentPortsText[] = "alice\nno-controller\n1700000000123\n99000\na program of that user took the "
                                    "connection on port 1953 and did not answer in time\n";

TEST(ZVPipeDeadlineNoteName, KeepsEveryUserNameInsideTheFolderAndApart)
{
    struct Case
    {
        std::string user;
        char const* name;
    } const cases[] = {
        {"alice", "deadline-alice"},
        {"j.doe_2-x", "deadline-j.doe_2-x"},
        // A separator, a parent, a space, the escape's own sign, UTF-8, a
        // domain account: each stays one name in the folder, none another's.
        {"../../etc/passwd", "deadline-..%2F..%2Fetc%2Fpasswd"},
        {"..", "deadline-.."},
        {"al ice", "deadline-al%20ice"},
        {"al%20ice", "deadline-al%2520ice"},
        {"J\xC3\xBCrgen", "deadline-J%C3%BCrgen"},
        {"EXAMPLE\\alice", "deadline-EXAMPLE%5Calice"},
        // No note for a name that cannot be written back.
        {"", nullptr},
        {"al\nice", nullptr},
        {std::string(247, 'u'), nullptr},
    };
    for (Case const& c : cases)
        EXPECT_EQ(zvPipeDeadlineNoteName(c.user), c.name != nullptr ? c.name : "") << c.user;
    EXPECT_EQ(zvPipeDeadlineNoteName(std::string(246, 'u')).size(), 255u) << "the longest name that fits";
}

TEST(ZVPipeDeadlineNoteText, ReadsOnlyWhatARunWritesForThatUser)
{
    EXPECT_EQ(zvPipeDeadlineNoteText("alice", kSilentPorts), kSilentPortsText);
    EXPECT_EQ(zvParsePipeDeadlineNote("alice", kSilentPortsText), kSilentPorts);
    ZVPipe_DeadlineEnd const noAnswer{ZVPipe_HoldCause::kNoAnswer, "", kEnd, 300000ms};
    EXPECT_EQ(zvParsePipeDeadlineNote("alice", zvPipeDeadlineNoteText("alice", noAnswer)), noAnswer);
    // A reason is one line: what would cut it is blank, as the held line has it.
    ZVPipe_DeadlineEnd forged = kSilentPorts;
    forged.reason = "held\nERROR: forged\r";
    EXPECT_EQ(zvParsePipeDeadlineNote("alice", zvPipeDeadlineNoteText("alice", forged))->reason, "held ERROR: forged ");

    std::string const tail = "99000\nreason\n";
    std::vector<std::string> const texts = {
        "", "alice\n", "alice\nno-controller\n1700000000123\n99000\n",
        "alice\nno-controller\n1700000000123\n" + tail + "\n", "alice\nno-controller\n1700000000123\n99000\nreason",
        // Another user's note, under any name.
        "bob\nno-controller\n1700000000123\n" + tail, "Alice\nno-controller\n1700000000123\n" + tail,
        // Causes no wait that ran out gives.
        "alice\nlost\n1700000000123\n" + tail, "alice\nheld\n1700000000123\n" + tail,
        // Numbers as no run writes them.
        "alice\nno-controller\n01700000000123\n" + tail, "alice\nno-controller\n0\n" + tail,
        "alice\nno-controller\n-5\n" + tail, "alice\nno-controller\n1700000000123\n0\nreason\n",
        "alice\nno-controller\n1700000000123\n 99000\nreason\n", "alice\nno-controller\n99999999999999999999\n" + tail};
    for (std::string const& text : texts)
        EXPECT_FALSE(zvParsePipeDeadlineNote("alice", text).has_value()) << text;

    ZVPipe_DeadlineEnd unwritable = kSilentPorts;
    unwritable.cause = ZVPipe_HoldCause::kHeldByController;
    EXPECT_EQ(zvPipeDeadlineNoteText("alice", unwritable), "");
    unwritable = kSilentPorts;
    unwritable.limit = 0ms;
    EXPECT_EQ(zvPipeDeadlineNoteText("alice", unwritable), "");
    unwritable = kSilentPorts;
    unwritable.reason = std::string(4096, 'r');
    EXPECT_EQ(zvPipeDeadlineNoteText("alice", unwritable), "");
    EXPECT_EQ(zvPipeDeadlineNoteText("al\nice", kSilentPorts), "");
}

// A folder of root's, as the product's own folder is, with the notes
// folder in it.
struct NotesFolder
{
    ZVPipe_DeadlineNote open(std::string const& user = "alice",
                             ZVJobUserTrust trust = ZVJobUserTrust::kAuthenticated) const
    {
        return {user, trust, folder};
    }
    std::string note(std::string const& user = "alice") const { return folder + "/" + zvPipeDeadlineNoteName(user); }

    zvtest::TempDir dir;
    std::string const folder = dir.file("attempts");
};

// Opening needs root, and the cases that give files away need lp.
class ZVPipeDeadlineNoteTest : public ::testing::Test, protected NotesFolder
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

// Any job of the user, of either backend, opens the same note: the end is
// in force from that instant until its limit has passed, and for no other
// user.
TEST_F(ZVPipeDeadlineNoteTest, AnEndHoldsTheUsersJobsForItsLimitFromThatEnd)
{
    ZVPipe_DeadlineNote const waited = open();
    ASSERT_TRUE(waited.keeps()) << waited.unkept();
    EXPECT_FALSE(waited.InForce(kEnd).has_value()) << "a new note holds nothing";
    ASSERT_TRUE(waited.Note(kSilentPorts));
    EXPECT_EQ(zvtest::modeOf(folder), 0700u);
    EXPECT_EQ(zvtest::modeOf(note()), 0600u);
    EXPECT_EQ(zvtest::readAll(note()), kSilentPortsText);

    ZVPipe_DeadlineNote const next = open();
    EXPECT_EQ(next.InForce(kEnd), kSilentPorts);
    EXPECT_EQ(next.InForce(kEnd + 98999ms), kSilentPorts);
    EXPECT_FALSE(next.InForce(kEnd + 99000ms).has_value()) << "past its limit";
    EXPECT_FALSE(next.InForce(kEnd - 1ms).has_value()) << "a clock set back";
    EXPECT_FALSE(open("bob").InForce(kEnd).has_value()) << "another user's job";

    // A later end replaces it whole, and a job that opened its note before
    // that end sees it.
    ZVPipe_DeadlineEnd const later{ZVPipe_HoldCause::kNoAnswer, "", kEnd + 120s, 5000ms};
    ASSERT_TRUE(open().Note(later));
    EXPECT_EQ(next.InForce(kEnd + 121s), later);
    EXPECT_FALSE(next.InForce(kEnd + 30s).has_value());
}

// Where cupsd did not authenticate the submitter, root's
// TrustUnauthenticatedQueues believes whatever user it named: such a job
// must neither leave a note that holds that user's own jobs nor be held by
// the note a job of that user left, and keeps none.
TEST_F(ZVPipeDeadlineNoteTest, OnlyAJobWhoseUserCupsdAuthenticatedReadsOrWritesTheNote)
{
    ZVPipe_DeadlineEnd const forged{ZVPipe_HoldCause::kNoAnswer, "forged", kEnd + 1s, 5000ms};
    for (ZVJobUserTrust const trust : {ZVJobUserTrust::kAdministratorTrusts, ZVJobUserTrust::kUnchecked}) {
        SCOPED_TRACE(static_cast<int>(trust));
        ZVPipe_DeadlineNote const unchecked = open("alice", trust);
        EXPECT_FALSE(unchecked.keeps());
        EXPECT_EQ(unchecked.unkept(), "cupsd did not authenticate the job's user");
        EXPECT_FALSE(unchecked.Note(forged));
        EXPECT_FALSE(std::filesystem::exists(folder)) << "nothing is opened or made";
    }
    ASSERT_TRUE(open().Note(kSilentPorts));
    for (ZVJobUserTrust const trust : {ZVJobUserTrust::kAdministratorTrusts, ZVJobUserTrust::kUnchecked}) {
        SCOPED_TRACE(static_cast<int>(trust));
        ZVPipe_DeadlineNote const unchecked = open("alice", trust);
        EXPECT_FALSE(unchecked.InForce(kEnd).has_value());
        EXPECT_FALSE(unchecked.Note(forged));
    }
    EXPECT_EQ(zvtest::readAll(note()), kSilentPortsText);
    EXPECT_EQ(open().InForce(kEnd), kSilentPorts);
}

// A user name is written into the note's name, never followed as a path.
TEST_F(ZVPipeDeadlineNoteTest, AHostileUserNameKeepsItsNoteInTheFolder)
{
    for (std::string const user : {"../escaped", "..", "sub/../../escaped", "."}) {
        SCOPED_TRACE(user);
        ZVPipe_DeadlineNote const note = open(user);
        ASSERT_TRUE(note.keeps()) << note.unkept();
        ZVPipe_DeadlineEnd const end{ZVPipe_HoldCause::kNotConnected, "", kEnd, 1000ms};
        ASSERT_TRUE(note.Note(end));
        EXPECT_EQ(open(user).InForce(kEnd), end);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("escaped")));
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"deadline-.", "deadline-..", "deadline-..%2Fescaped",
                                               "deadline-sub%2F..%2F..%2Fescaped"}));
    EXPECT_FALSE(open("").keeps());
}

struct PlantedCase
{
    char const* name;
    // What became of alice's note, written as a job writes it, where someone
    // other than a backend running as root had a hand.
    std::function<void(NotesFolder const&, passwd const& lp)> plant;
    bool kept;
};

// Only a note of root's alone, in the folder of root's alone, naming the
// job's user, holds a job; anything else holds nobody, and a note that is
// not root's alone is not written over either.
TEST_F(ZVPipeDeadlineNoteTest, APlantedOrUnreadableNoteHoldsNobody)
{
    PlantedCase const cases[] = {
        {"lp owns the note",
         [](NotesFolder const& t, passwd const& lp) { ASSERT_EQ(::lchown(t.note().c_str(), lp.pw_uid, 0), 0); }, false},
        {"others may read it",
         [](NotesFolder const& t, passwd const&) { ASSERT_EQ(::chmod(t.note().c_str(), 0644), 0); }, false},
        {"a link to a note of root's",
         [](NotesFolder const& t, passwd const&) {
             std::filesystem::rename(t.note(), t.dir.file("elsewhere"));
             std::filesystem::create_symlink(t.dir.file("elsewhere"), t.note());
         },
         false},
        {"a second name of the note",
         [](NotesFolder const& t, passwd const&) { std::filesystem::create_hard_link(t.note(), t.note("bob")); },
         false},
        {"a folder at its name",
         [](NotesFolder const& t, passwd const&) {
             std::filesystem::remove(t.note());
             std::filesystem::create_directory(t.note());
         },
         false},
        {"lp owns the folder",
         [](NotesFolder const& t, passwd const& lp) { ASSERT_EQ(::lchown(t.folder.c_str(), lp.pw_uid, 0), 0); }, false},
        {"the parent anyone may write",
         [](NotesFolder const& t, passwd const&) { ASSERT_EQ(::chmod(t.dir.path().c_str(), 0777), 0); }, false},
        // Root's own notes, but none a job wrote for alice.
        {"bob's note under alice's name",
         [](NotesFolder const& t, passwd const&) {
             zvtest::writeFile(t.note(), zvPipeDeadlineNoteText("bob", kSilentPorts));
         },
         true},
        {"a note cut short",
         [](NotesFolder const& t, passwd const&) { ASSERT_EQ(::truncate(t.note().c_str(), 20), 0); }, true},
        {"a note longer than any note",
         [](NotesFolder const& t, passwd const&) {
             zvtest::writeFile(t.note(), kSilentPortsText + std::string(5000, 'x'));
         },
         true},
    };
    for (PlantedCase const& c : cases) {
        SCOPED_TRACE(c.name);
        NotesFolder const t;
        ASSERT_TRUE(t.open().Note(kSilentPorts));
        c.plant(t, *m_lp);
        auto const content = [&t] {
            return std::filesystem::is_regular_file(t.note()) ? zvtest::readAll(t.note()) : std::string();
        };
        std::string const before = content();
        ZVPipe_DeadlineNote const note = t.open();
        EXPECT_EQ(note.keeps(), c.kept) << note.unkept();
        EXPECT_FALSE(note.InForce(kEnd).has_value());
        if (!c.kept) {
            EXPECT_FALSE(note.Note(kSilentPorts));
            EXPECT_EQ(content(), before);
        }
    }
}

// What a child process that gave root up as a backend does (the test
// process keeps its rights): true when step returned true.
bool passesAfterGivingUpRoot(std::function<bool(ZVPipe_DeadlineNote const&)> const& step, std::string const& folder)
{
    pid_t const child = ::fork();
    if (child == 0) {
        ZVPipe_DeadlineNote const note("alice", ZVJobUserTrust::kAuthenticated, folder);
        bool const passed = note.keeps() && zvBackendLimitRights(ZVBackendRights::kNone) && ::geteuid() != 0 &&
                            ::access(folder.c_str(), X_OK) != 0 && step(note);
        ::_exit(passed ? 0 : 1);
    }
    int status = -1;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A backend opens the note as root, and asks and notes after giving root
// up, when the folder is closed to it.
TEST_F(ZVPipeDeadlineNoteTest, ANoteOpenedAsRootIsReadAndWrittenAfterRootIsGivenUp)
{
    zvtest::ScopedEnv const cupsUser("CUPS_SERVERROOT", "/nonexistent");
    ASSERT_TRUE(passesAfterGivingUpRoot(
        [](ZVPipe_DeadlineNote const& note) { return !note.InForce(kEnd) && note.Note(kSilentPorts); }, folder));
    EXPECT_EQ(open().InForce(kEnd), kSilentPorts);
    EXPECT_TRUE(passesAfterGivingUpRoot(
        [](ZVPipe_DeadlineNote const& note) { return note.InForce(kEnd + 1s) == kSilentPorts; }, folder));
}

} // namespace
