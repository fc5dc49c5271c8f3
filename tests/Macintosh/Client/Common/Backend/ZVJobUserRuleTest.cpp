// When cupsd's answer lets the policy asked now stand for the one the job
// came in under, and the held line when it does not.
#include "ZVJobUserRule.h"

#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

namespace {

// Unless a case says otherwise, this URI is both where the job was submitted and where it is held
// now.
constexpr char kFloor2[] = "ipp://localhost/printers/Floor_2";

// An authenticating queue that last changed at 1000, under a cupsd running
// since 100, and a job of jdoe's it took.
ZVQueuePolicyAnswer answerOf(std::int64_t created, std::string submittedTo = kFloor2, std::string heldBy = kFloor2)
{
    // Only the job's creation time and URIs are set here. Every other variant is made by editing
    // one field of this answer afterwards.
    ZVQueuePolicyAnswer answer{ZVPolicyReply::kPolicy, "authenticated", {}};
    answer.changed = 1000;
    answer.schedulerStarted = 100;
    answer.job = {ZVPolicyReply::kPolicy, {created, std::move(submittedTo), std::move(heldBy), "jdoe"}, {}};
    return answer;
}

ZVJobDestination const kQueue{"Floor_2", ZVDestinationKind::kPrinter};
ZVJobDestination const kClass{"Floors", ZVDestinationKind::kClass};

TEST(JobUserRule, OnlyAJobAcceptedOnTheDestinationAfterItsLastChangeCounts)
{
    using enum ZVJobAdmissionCheck;
    // Without a change time the admission cannot be placed against it, and the check answers
    // kUntold.
    ZVQueuePolicyAnswer noChange = answerOf(1001);
    noChange.changed.reset();
    ZVQueuePolicyAnswer unknownJob = answerOf(1001);
    unknownJob.job = {ZVPolicyReply::kNoPolicy, {}, "cupsd refused the question with IPP status 0x0406"};
    ZVQueuePolicyAnswer noPolicy = answerOf(1001);
    noPolicy.reply = ZVPolicyReply::kNoPolicy;
    // cupsd started at 1002, after the job came at 1001, and the destination files were written at
    // that start. The job's admission then precedes a possible offline edit.
    ZVQueuePolicyAnswer restarted = answerOf(1001);
    restarted.schedulerStarted = 1002;
    restarted.destinationsWritten = 1002;
    // Files last written at 1001, before the start at 1002, show no edit since, so the admission
    // counts.
    ZVQueuePolicyAnswer restartedUntouched = restarted;
    restartedUntouched.destinationsWritten = 1001;
    ZVQueuePolicyAnswer restartedFilesUnknown = restarted;
    restartedFilesUnknown.destinationsWritten.reset();
    ZVQueuePolicyAnswer restartedBelieved = restarted;
    restartedBelieved.believedBefore = true;
    ZVQueuePolicyAnswer startUnknown = answerOf(1001);
    startUnknown.schedulerStarted.reset();
    // A job held before as not believed stays held. The same job accepted before the change
    // instead reports kChangedSince, which wins.
    ZVQueuePolicyAnswer heldBefore = answerOf(1001);
    heldBefore.heldUnbelieved = true;
    ZVQueuePolicyAnswer heldBeforeTheChange = answerOf(400);
    heldBeforeTheChange.heldUnbelieved = true;
    ZVQueuePolicyAnswer startedInTheSecond = answerOf(1001);
    startedInTheSecond.schedulerStarted = 1001;
    // settingsSeenSince 1001 means a run saw these settings before the restart at 1002, under the
    // cupsd that took the job. The value 1002 shows them only under the later cupsd.
    ZVQueuePolicyAnswer restartedSeen = restarted;
    restartedSeen.settingsSeenSince = 1001;
    ZVQueuePolicyAnswer restartedSeenLater = restarted;
    restartedSeenLater.settingsSeenSince = 1002;
    // "JDoe" differs from the backend's "jdoe" only in case, yet counts as another user.
    ZVQueuePolicyAnswer anotherUser = answerOf(1001);
    anotherUser.job.admission.user = "JDoe";
    struct Case
    {
        char const* what;
        ZVJobDestination destination;
        ZVQueuePolicyAnswer answer;
        ZVJobAdmissionCheck check;
    } const cases[] = {
        {"a second after the change", kQueue, answerOf(1001), kUnchanged},
        {"in the second of the change", kQueue, answerOf(1000), kChangedSince},
        {"before the change", kQueue, answerOf(400), kChangedSince},
        {"moved from another queue", kQueue, answerOf(1001, "ipp://localhost/printers/Floor_3"), kElsewhere},
        {"held by another queue now", kQueue, answerOf(1001, kFloor2, "ipp://localhost/printers/Floor_3"), kElsewhere},
        {"named in another case, escaped, at another host", kQueue,
         answerOf(1001, "ipp://ws-071.example:631/printers/floor%5F2"), kUnchanged},
        {"a class under either folder", kClass,
         answerOf(1001, "ipp://localhost/printers/FLOORS", "ipp://localhost/classes/Floors"), kUnchanged},
        {"a member of the class", kClass, answerOf(1001, kFloor2, "ipp://localhost/classes/Floors"), kElsewhere},
        {"a longer path", kQueue, answerOf(1001, "ipp://localhost/printers/Floor_2/x"), kElsewhere},
        {"a query", kQueue, answerOf(1001, "ipp://localhost/printers/Floor_2?x=1"), kElsewhere},
        {"another folder", kQueue, answerOf(1001, "ipp://localhost/ipp/print/Floor_2"), kElsewhere},
        {"no scheme", kQueue, answerOf(1001, "printers/Floor_2"), kElsewhere},
        {"no name", kQueue, answerOf(1001, "ipp://localhost/printers/"), kElsewhere},
        {"a broken escape", kQueue, answerOf(1001, "ipp://localhost/printers/Floor%2"), kElsewhere},
        {"no time of change", kQueue, noChange, kUntold},
        {"a job cupsd does not know", kQueue, unknownJob, kUntold},
        {"no policy", kQueue, noPolicy, kUntold},
        // printers.conf edited while cupsd was stopped moves no time of
        // change: only the file's own time shows it (rounded up, as read).
        {"before cupsd started, its files written since", kQueue, restarted, kBeforeStart},
        {"before cupsd started, its files untouched since", kQueue, restartedUntouched, kUnchanged},
        {"before cupsd started, its files not known", kQueue, restartedFilesUnknown, kBeforeStart},
        {"before cupsd started, believed under the cupsd before", kQueue, restartedBelieved, kUnchanged},
        {"in the second cupsd started", kQueue, startedInTheSecond, kUnchanged},
        // A run saw the settings it shows now under the cupsd that took the
        // job: cupsd's own saves wrote the files since, no edit did.
        {"before cupsd started, its settings seen under the cupsd that took it", kQueue, restartedSeen, kUnchanged},
        {"before cupsd started, its settings seen only under a later cupsd", kQueue, restartedSeenLater, kBeforeStart},
        // Users are the system's accounts, told apart by case.
        {"for another user in cupsd's record", kQueue, anotherUser, kOtherUser},
        {"cupsd's start not known", kQueue, startUnknown, kUntold},
        // Its printer-uri rewritten by its owner, then moved by root.
        {"held as not believed before", kQueue, heldBefore, kHeldUnbelieved},
        {"held before and accepted before the change", kQueue, heldBeforeTheChange, kChangedSince},
    };
    // "jdoe" is the user the backend was told, compared with the one in cupsd's record.
    for (Case const& c : cases)
        EXPECT_EQ(zvCheckJobAdmission(c.destination, c.answer, "jdoe"), c.check) << c.what;
}

// A policy that does not authenticate is what to mend, whenever the job
// came; under one that does, only printing again gives cupsd a job it
// checks now.
TEST(JobUserRule, TheHeldLineSaysWhyTheAdmissionDoesNotCount)
{
    // This suffix ends every line whose only remedy is printing again.
    std::string const again = ", so the user 'jdoe' who sent it cannot be checked; print it again";
    ZVQueuePolicyAnswer defaultBefore = answerOf(400);
    defaultBefore.policy = "default";
    ZVQueuePolicyAnswer noChange = answerOf(1001);
    noChange.changed.reset();
    ZVQueuePolicyAnswer unknownJob = answerOf(1001);
    unknownJob.job = {ZVPolicyReply::kNoPolicy, {}, "cupsd refused the question with IPP status 0x0406"};
    ZVQueuePolicyAnswer ambiguous = answerOf(1001);
    // The reason carried by the job's reply is quoted in parentheses in the held line.
    ambiguous.job = {
        ZVPolicyReply::kNoPolicy, {}, "cupsd's answer is ambiguous: it names time-at-creation more than once"};
    ZVQueuePolicyAnswer restarted = answerOf(1001);
    restarted.schedulerStarted = 1002;
    restarted.destinationsWritten = 1003;
    ZVQueuePolicyAnswer startUnknown = answerOf(1001);
    startUnknown.schedulerStarted.reset();
    ZVQueuePolicyAnswer heldBefore = answerOf(1001);
    heldBefore.heldUnbelieved = true;
    ZVQueuePolicyAnswer anotherUser = answerOf(1001);
    anotherUser.job.admission.user = "mallory";
    struct Case
    {
        ZVJobDestination destination;
        ZVQueuePolicyAnswer answer;
        std::string line;
    } const cases[] = {
        {kQueue, answerOf(1000),
         "Job held: the job was accepted before the settings of queue 'Floor_2' last changed (or in the same "
         "second)" +
             again},
        {kClass, answerOf(1001, "ipp://localhost/classes/Other", "ipp://localhost/classes/Floors"),
         "Job held: the job was accepted on another destination than class 'Floors'" + again},
        {kQueue, noChange,
         "Job held: cupsd did not say when and where it accepted the job at queue 'Floor_2' (the IPP answer names "
         "no printer-config-change-time), so the job's user 'jdoe' is not believed"},
        {kQueue, unknownJob,
         "Job held: cupsd did not say when and where it accepted the job at queue 'Floor_2' (cupsd refused the "
         "question with IPP status 0x0406), so the job's user 'jdoe' is not believed"},
        {kQueue, defaultBefore,
         "Job held: queue 'Floor_2' does not authenticate who submits (printer-op-policy 'default'), so the job's "
         "user 'jdoe' is not believed; mend it with 'lpadmin -p Floor_2 -o printer-op-policy=authenticated' and "
         "print again (cancel its jobs, never move them: cupsd cannot show where a moved job came from)"},
        {kQueue, ambiguous,
         "Job held: cupsd did not say when and where it accepted the job at queue 'Floor_2' (cupsd's answer is "
         "ambiguous: it names time-at-creation more than once), so the job's user 'jdoe' is not believed"},
        {kQueue, restarted,
         "Job held: the job was accepted before cupsd last started and its destinations' settings were written "
         "since, and no job ran on queue 'Floor_2' under the cupsd that accepted it to show that they were not "
         "edited while cupsd was stopped" +
             again +
             ", or, once an administrator who knows that nobody edited its printer-op-policy in printers.conf "
             "meanwhile has confirmed it with 'sudo /usr/lib/zarvelin/PrinterUtility/ZarvelinSetupHelper "
             "confirm-destination Floor_2', release it with 'lp -i 42 -H resume' (or cancel it)."},
        {kQueue, anotherUser, "Job held: cupsd's record of the job names its user 'mallory', not 'jdoe'" + again},
        {kQueue, startUnknown,
         "Job held: cupsd did not say when and where it accepted the job at queue 'Floor_2' (the start of the cupsd "
         "that runs the job could not be read), so the job's user 'jdoe' is not believed"},
        {kQueue, heldBefore,
         "Job held: the job was held before as not believed, and cupsd cannot show where it was accepted (it may "
         "have been moved since)" +
             again},
    };
    // Job id 42 appears only in the release command of the restarted case.
    for (Case const& c : cases)
        EXPECT_EQ(zvUncheckedUserLine(c.destination, c.answer, "jdoe", 42), c.line);
}

// The commands of the held lines, pasted into a root's shell, hand a
// destination's name to the tool as one word whatever cupsd let it hold;
// lpadmin and sudo are shell functions here that show the words they get.
TEST(JobUserRule, TheHeldLinesCommandsPassAnyNameAsOneWord)
{
    // The stubs print each argument they get in brackets. "[-p][x;id]", for example, proves the
    // name arrived as one word and was not run.
    std::string const stubs = "lpadmin() { printf '[%s]' \"$@\"; }; sudo() { printf '[%s]' \"$@\"; }; ";
    // The names carry a separator, command substitutions, pipes and redirections, a single quote,
    // glob characters and non-ASCII bytes.
    for (std::string const name : {"Floor_2", "x;id", "a$(id)`id`|&<>", "it's", "[x]*", "Büro"}) {
        // cupsd's URIs of the destination, every byte escaped.
        std::string uri = "ipp://localhost/printers/";
        // Every byte, even a letter, becomes %XX in upper-case hex. The buffer of 4 holds the
        // three characters and the terminating NUL.
        for (unsigned char const c : name) {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            uri += escaped;
        }
        // A "default" policy with creation at 400 yields the mend line. The restart at 1002 with
        // files written at 1003 yields the confirm line.
        ZVQueuePolicyAnswer notAuthenticating = answerOf(400, uri, uri);
        notAuthenticating.policy = "default";
        ZVQueuePolicyAnswer restarted = answerOf(1001, uri, uri);
        restarted.schedulerStarted = 1002;
        restarted.destinationsWritten = 1003;
        struct Command
        {
            ZVQueuePolicyAnswer const& answer;
            std::string start, end, words;
        } const commands[] = {
            {notAuthenticating, "mend it with ", " and print again",
             "[-p][" + name + "][-o][printer-op-policy=authenticated]"},
            {restarted, "has confirmed it with ", ", release it",
             "[/usr/lib/zarvelin/PrinterUtility/ZarvelinSetupHelper][confirm-destination][" + name + "]"},
        };
        for (Command const& c : commands) {
            SCOPED_TRACE(name + " " + c.start);
            std::string const line = zvUncheckedUserLine({name, ZVDestinationKind::kPrinter}, c.answer, "jdoe", 42);
            // The command is the text between the end of c.start and the next c.end.
            std::size_t const start = line.find(c.start);
            ASSERT_NE(start, std::string::npos) << line;
            std::size_t const from = start + c.start.size();
            std::string command = line.substr(from, line.find(c.end, from) - from);
            // When the whole command is wrapped in single quotes, that one outer pair is removed
            // so that sh runs the command rather than one quoted word.
            if (command.starts_with('\'') && command.ends_with('\''))
                command = command.substr(1, command.size() - 2);
            // The shell's output must equal the expected bracketed words exactly, so the name
            // reaches the command as exactly one argument.
            EXPECT_EQ(zvtest::runChild("/bin/sh", {"sh", "-c", stubs + command}).out, c.words) << line;
        }
    }
}

} // namespace
