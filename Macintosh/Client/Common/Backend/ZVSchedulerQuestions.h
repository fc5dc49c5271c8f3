#pragma once
// The questions to the scheduler: the operation policy
// ("printer-op-policy") of a queue or class, asked of the scheduler that
// started the backend, with what says whether that policy was the one in
// force when cupsd accepted the job: when the destination last changed and
// when and where the job was accepted; and the states of jobs the notes'
// upkeep asks after. Two IPP requests (Get-Printer-Attributes, then
// Get-Job-Attributes, written and read by ZVIppMessage.h), the second on
// the connection the first answer left open (else on a new one), over the
// link to cupsd (ZVSchedulerLink.h). Written here rather than through the
// platform's CUPS library, whose load alone (and that of the libraries it
// brings) would cost every job many times what the question does. A
// question comes to one of three replies: cupsd named the policy; cupsd
// answered without one (an HTTP or IPP error status, no such attribute, an
// answer that does not parse); or cupsd did not answer, to either request
// (no socket, a refused connection, no whole answer in the attempt's time,
// a connection closed before the whole answer, a "busy" status). Only the
// last passes by itself: a backend asks both again within one
// ZVServiceWait. No reply but the first names a policy, so no rule takes it
// for one that authenticates the submitter.
#include "ZVIppMessage.h"
#include "ZVSchedulerLink.h"
#include "ZVServiceWait.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The time one attempt has, from the connection to the answer's end.
inline constexpr std::chrono::milliseconds kZVQueuePolicyAttemptLimit{5000};
// The policy Debian's cupsd.conf ships under which cupsd creates a job only
// for an authenticated user (a local one by its socket's credentials).
inline constexpr char kZVAuthenticatedOpPolicy[] = "authenticated";

// What a destination of cupsd is: a queue of its own, or a class that
// hands its jobs to one of its member queues. Each has its own policy.
enum class ZVDestinationKind
{
    kPrinter,
    kClass,
};

// When and where cupsd accepted the job, and for whom, in its own words. cupsd keeps the
// request's printer-uri as the job's own attribute, as the submitter wrote it
// (a class may be named under "printers/", any case, escaped or not), and
// lpmove leaves it; job-printer-uri names where the job is now.
struct ZVJobAdmission
{
    std::int64_t created = 0; // time-at-creation, in seconds since the epoch
    std::string submittedTo;  // printer-uri
    std::string heldBy;       // job-printer-uri
    std::string user;         // job-originating-user-name
    // time-at-completed: when cupsd last recorded the job done, kept while
    // a job restarted on purpose runs again; nothing before its first end.
    std::optional<std::int64_t> completed = std::nullopt;
};

struct ZVJobAdmissionAnswer
{
    ZVPolicyReply reply = ZVPolicyReply::kNoAnswer; // kPolicy: cupsd told all of admission
    ZVJobAdmission admission;
    std::string text; // any other reply: what happened
};

struct ZVQueuePolicyAnswer
{
    ZVPolicyReply reply = ZVPolicyReply::kNoAnswer;
    std::string policy; // kPolicy: the policy, never empty; empty for any other reply
    std::string text;   // kNoPolicy, kNoAnswer: what happened, in one line for the job's status
    // kPolicy: the destination's printer-config-change-time (seconds since the
    // epoch) when cupsd named it.
    std::optional<std::int64_t> changed = std::nullopt;
    // kPolicy of the whole question: cupsd's answer on the job (kPolicy or
    // kNoPolicy; any other ended the attempt).
    ZVJobAdmissionAnswer job = {};
    // Beside cupsd's answer, of the backends' question alone
    // (zvAskDestinationPolicy): the second in which the cupsd that started
    // the backend started (nothing when it could not be read), the last
    // change of the destinations' files it read at its start, in seconds
    // since the epoch, rounded up (nothing when either could not be
    // looked at), and whether a run before held this very job as not
    // believed, or believed it (ZVJobVerdictNotes.h).
    std::optional<std::int64_t> schedulerStarted = std::nullopt;
    std::optional<std::int64_t> destinationsWritten = std::nullopt;
    bool heldUnbelieved = false;
    bool believedBefore = false;
    // The start of the earliest cupsd under which a run saw the destination
    // with the change time and policy named now
    // (ZVDestinationSettingsNotes.h); nothing when no run noted them.
    std::optional<std::int64_t> settingsSeenSince = std::nullopt;
};

// One question, for the queue (or class) cupsd names and its job cupsJobId;
// the job is asked about only once cupsd named the policy (and is not when
// cupsJobId is 0, kNoPolicy in job). limit bounds the whole attempt. A
// SIGTERM ends it at once (kCancelled). An empty name is kNoPolicy without a
// question.
ZVQueuePolicyAnswer zvAskQueueOpPolicyOnce(char const* queue, ZVDestinationKind kind, unsigned long cupsJobId,
                                           std::chrono::milliseconds limit = kZVQueuePolicyAttemptLimit);

struct ZVPolicyQuestionTiming
{
    std::chrono::milliseconds attempt = kZVQueuePolicyAttemptLimit;
    ZVServiceWaitTiming wait;
};

// The attempt limit above and the service wait's timing in force.
ZVPolicyQuestionTiming zvPolicyQuestionTiming();

// The question as a backend asks it: asked again within one ZVServiceWait
// (its lines on reporter) while cupsd does not answer. kNoAnswer only when
// the wait gave up: text is then its held line for cupsJobId.
ZVQueuePolicyAnswer zvAskQueueOpPolicy(char const* queue, ZVDestinationKind kind, ZVCupsReporter const& reporter,
                                       unsigned long cupsJobId, ZVPolicyQuestionTiming const& timing);

// The HTTP request that asks for the queue's (or the class's) policy and
// last change, leaving the connection open for the job's.
std::string zvQueuePolicyRequest(std::string_view queue, ZVDestinationKind kind = ZVDestinationKind::kPrinter);
// The HTTP request that asks for all of the job's attributes, which say
// when and where it was accepted and for whom, the last of its connection;
// asRoot: it names root as the user who asks.
std::string zvJobAdmissionRequest(unsigned long cupsJobId, bool asRoot);

// Whether cupsd may still start a run of a job: a job that ended
// (completed, canceled, aborted), or one cupsd no longer knows, runs no
// more, unless someone restarts it.
enum class ZVJobRunsAgain
{
    kMayRun,  // pending, held, processing or stopped
    kNoMore,  // ended, or unknown to cupsd
    kUnknown, // no answer, or one that does not tell
};

// Whether cupsd still keeps a job accepted at a given time: kKept when it
// names the job's id with that time-at-creation, kGone when it knows no job
// of that id or one of another time (the id given again), kUntold when its
// answer does not tell, or none came.
enum class ZVJobPresence
{
    kKept,
    kGone,
    kUntold,
};

// What cupsd says of a job it is asked about by its id: that it knows none
// (IPP's "not found"), or its state and time-at-creation as far as its
// answer names each once, in cupsd's own letter case; nothing for an
// answer that does not tell, or none.
struct ZVJobStatus
{
    bool gone = false;
    std::optional<std::int64_t> state = std::nullopt;   // job-state: 3 to 9
    std::optional<std::int64_t> created = std::nullopt; // time-at-creation

    ZVJobRunsAgain RunsAgain() const;
    ZVJobPresence PresenceOf(std::int64_t at) const;
};

// cupsd's word on each job of cupsJobIds, in that order, asked one after
// the other on one connection within limit (as root: cupsd tells every
// user a job's state); nothing told of each job whose question was not
// answered.
std::vector<ZVJobStatus> zvAskJobStatuses(std::vector<unsigned long> const& cupsJobIds,
                                          std::chrono::milliseconds limit);
// A question of that kind, as the notes' upkeep asks it; tests put in
// their own answers.
using ZVJobStatusQuestion = std::function<std::vector<ZVJobStatus>(std::vector<unsigned long> const&)>;
// The HTTP request that asks for the job's state and time-at-creation,
// leaving the connection open for the next.
std::string zvJobStatusRequest(unsigned long cupsJobId);
// What an answer read to its end says of the job.
ZVJobStatus zvJobStatusFromAnswer(std::string_view answer);

// What an answer read to its end (by its frame or the close of its
// connection) says: kPolicy for status
// 200 with an IPP body of a successful status and, in its printer group, a
// "printer-op-policy" of the name syntax (changed: its integer
// "printer-config-change-time", when there is one); kNoAnswer when it ends
// before its header does or before the length its header gives, or when
// cupsd says it is busy; kNoPolicy for anything else, an answer that names
// an attribute of the group it reads twice among them.
ZVQueuePolicyAnswer zvQueuePolicyFromAnswer(std::string_view answer);
// The same for the job's answer: kPolicy when its job group holds the
// integer "time-at-creation", the URIs "printer-uri" and "job-printer-uri"
// and the name "job-originating-user-name", kNoPolicy when it lacks any or
// names one of them twice (a submitter's copy beside cupsd's) or in another
// letter case (an owner's, which replaced cupsd's own). The printer's
// answer is read the same way.
ZVJobAdmissionAnswer zvJobAdmissionFromAnswer(std::string_view answer);
