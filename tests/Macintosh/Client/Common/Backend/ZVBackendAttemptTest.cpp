#include "ZVBackendAttempt.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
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

class ZVBackendAttemptTest : public ::testing::Test
{
protected:
    zvtest::TempDir dir;
};

TEST_F(ZVBackendAttemptTest, ARunFindsTheEarlierRunsJobAtTheSameServerOnly)
{
    ZVBackendAttempt const first("zvtrans", kJob, dir.path().c_str());
    EXPECT_FALSE(first.earlier("vok.example").has_value());
    ASSERT_TRUE(first.note("vok.example", 300));
    EXPECT_EQ(first.path(), dir.file("zvtrans-attempt-Floor2-42"));
    EXPECT_EQ(zvtest::modeOf(first.path()), 0600u);
    EXPECT_EQ(zvtest::readAll(first.path()), kNoteText);

    ZVBackendAttempt const again("zvtrans", kJob, dir.path().c_str());
    EXPECT_EQ(again.earlier("vok.example"), 300u);
    EXPECT_FALSE(again.earlier("other.example").has_value());
    ASSERT_TRUE(again.note("vok.example", 301));
    EXPECT_EQ(again.earlier("vok.example"), 301u);
    again.forget();
    EXPECT_FALSE(first.earlier("vok.example").has_value());
}

// A submitter may give his job another job's UUID, and cupsd may give a job
// id again once it has lost its job history: the note names the earlier run
// of this job only when queue, job id, user and UUID are all this job's.
TEST_F(ZVBackendAttemptTest, ANoteOfAnotherJobIsNeverThisJobsEarlierRun)
{
    ZVBackendAttempt const victim("zvtrans", kJob, dir.path().c_str());
    ASSERT_TRUE(victim.note("vok.example", 300));
    ZVBackendCupsJob const others[] = {
        with(&ZVBackendCupsJob::user, "mallory"), with(&ZVBackendCupsJob::uuid, kOtherUUID),
        with(&ZVBackendCupsJob::queue, "Floor3"), with(&ZVBackendCupsJob::id, "43"),
        {"Floor3", "43", "mallory", kUUID},
    };
    for (ZVBackendCupsJob const& other : others) {
        ZVBackendAttempt const attempt("zvtrans", other, dir.path().c_str());
        EXPECT_FALSE(attempt.earlier("vok.example").has_value()) << attempt.path();
    }
    // Another job on its own queue leaves this job's note as it was.
    ZVBackendAttempt const copier("zvtrans", {"Floor3", "43", "mallory", kUUID}, dir.path().c_str());
    ASSERT_TRUE(copier.note("vok.example", 500));
    copier.forget();
    EXPECT_EQ(victim.earlier("vok.example"), 300u);
}

TEST_F(ZVBackendAttemptTest, TwoBackendsNeverReadEachOthersNotes)
{
    ZVBackendAttempt const send("zvtrans", kJob, dir.path().c_str());
    ZVBackendAttempt const capture("zvpmon", kJob, dir.path().c_str());
    ASSERT_TRUE(send.note("127.0.0.1", 300));
    EXPECT_FALSE(capture.earlier("127.0.0.1").has_value());
    capture.forget();
    EXPECT_EQ(send.earlier("127.0.0.1"), 300u);
}

TEST_F(ZVBackendAttemptTest, ANoteOfAnEarlierVersionIsNeverRead)
{
    zvtest::writeFile(dir.file(std::string("zvtrans-job-") + kUUID), "vok.example\n300\n");
    ZVBackendAttempt const attempt("zvtrans", kJob, dir.path().c_str());
    EXPECT_FALSE(attempt.earlier("vok.example").has_value());
}

TEST_F(ZVBackendAttemptTest, AJobWithoutUuidOrFolderKeepsNoNote)
{
    for (ZVBackendAttempt const& attempt :
         {ZVBackendAttempt("zvtrans", with(&ZVBackendCupsJob::uuid, ""), dir.path().c_str()),
          ZVBackendAttempt("zvtrans", kJob, nullptr), ZVBackendAttempt("zvtrans", kJob, "relative")}) {
        EXPECT_TRUE(attempt.path().empty());
        EXPECT_FALSE(attempt.note("vok.example", 300));
        EXPECT_FALSE(attempt.earlier("vok.example").has_value());
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(ZVBackendAttemptTest, ANoteThatDoesNotParseIsReplaced)
{
    ZVBackendAttempt const attempt("zvtrans", kJob, dir.path().c_str());
    zvtest::writeFile(attempt.path(), "vok.example\n300\nFloor2\n");
    EXPECT_FALSE(attempt.earlier("vok.example").has_value());
    ASSERT_TRUE(attempt.note("vok.example", 301));
    EXPECT_EQ(attempt.earlier("vok.example"), 301u);
}

TEST_F(ZVBackendAttemptTest, ALinkInPlaceOfTheNoteIsNotFollowed)
{
    ZVBackendAttempt const attempt("zvtrans", kJob, dir.path().c_str());
    std::string const target = dir.file("target");
    zvtest::writeFile(target, kNoteText);
    ASSERT_EQ(::symlink(target.c_str(), attempt.path().c_str()), 0);
    EXPECT_FALSE(attempt.earlier("vok.example").has_value());
}

} // namespace
