/*
 * Builds the IPP requests that ask cupsd for a destination's operation policy, a job's admission
 * and jobs' states, sends them over a ZVSchedulerLink, and turns each answer into a reply
 * structure. askServer sends the policy request and, only when that yields kPolicy, the job
 * request on the same link, so the second goes on the kept connection or a new one within the same
 * deadline. zvAskQueueOpPolicy repeats zvAskQueueOpPolicyOnce inside a ZVServiceWait until an
 * attempt gives kPolicy or kNoPolicy, the wait gives up, or a cancel ends it. Every answer is read
 * in two steps: zvTakeIppBody splits off the HTTP part, then zvReadIppMessage reads one attribute
 * group.
 */
#include "ZVSchedulerQuestions.h"

#include "ZVStringConv.h"
#include "ZVTraceFunction.h"

#include <cctype>
#include <cstdint>
#include <optional>
#include <unistd.h>

namespace {

constexpr char kPolicyName[] = "printer-op-policy";
constexpr char kChangedName[] = "printer-config-change-time";
constexpr char kCreatedName[] = "time-at-creation";
constexpr char kCompletedName[] = "time-at-completed";
constexpr char kSubmittedToName[] = "printer-uri";
constexpr char kHeldByName[] = "job-printer-uri";
constexpr char kUserName[] = "job-originating-user-name";
constexpr char kJobStateName[] = "job-state";
// IPP's job states: those a job waits or runs in, and those it ended in.
constexpr std::int64_t kJobPending = 3;
// RunsAgain treats 3 to 6 as states a job may still run in and 7 to 9 as ended ones.
constexpr std::int64_t kJobStopped = 6;
constexpr std::int64_t kJobCanceled = 7;
constexpr std::int64_t kJobCompleted = 9;
// What the job waits for while the scheduler does not answer.
constexpr char kSchedulerService[] = "the print scheduler (cupsd)";

using Clock = std::chrono::steady_clock;

// Percent-encoded but for RFC 3986's unreserved characters.
std::string escapedForURI(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char const c : text) {
        auto const byte = static_cast<unsigned char>(c);
        // The cast to unsigned char keeps bytes above 0x7F from reaching isalnum as negative
        // values.
        if (std::isalnum(byte) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(c);
        } else {
            out.push_back('%');
            // The high nibble, then the low one: a space (0x20) becomes "%20" and a byte 0xC3
            // becomes "%C3".
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0x0F]);
        }
    }
    return out;
}

// A reply without a policy, and why.
ZVQueuePolicyAnswer withoutPolicy(ZVSchedulerFault fault)
{
    return {fault.reply, {}, std::move(fault.text)};
}

// A reply without the job's admission, and why.
ZVJobAdmissionAnswer withoutAdmission(ZVSchedulerFault fault)
{
    return {fault.reply, {}, std::move(fault.text)};
}

ZVQueuePolicyAnswer policyOf(ZVIppValues const& values)
{
    // Both names are checked before the lookup, so a policy or change time given twice or respelt
    // yields kNoPolicy with the text Ambiguity returns.
    if (std::optional<std::string> twice = values.Ambiguity({kPolicyName, kChangedName}))
        return withoutPolicy(ZVSchedulerFault::NoPolicy(std::move(*twice)));
    auto const policy = values.find(kPolicyName);
    if (policy == values.end())
        return withoutPolicy(ZVSchedulerFault::NoPolicy("the IPP answer names no printer-op-policy"));
    // The policy must carry the name tag and be non-empty, which keeps kPolicy's policy from ever
    // being empty.
    if (policy->second.tag != kZVIppNameWithoutLanguage || policy->second.value.empty())
        return withoutPolicy(ZVSchedulerFault::NoPolicy("the printer-op-policy is not a name"));
    ZVQueuePolicyAnswer answer{ZVPolicyReply::kPolicy, std::string(policy->second.value), {}};
    // A missing or unreadable change time leaves changed empty; the reply is still kPolicy.
    answer.changed = values.IntegerOf(kChangedName);
    return answer;
}

ZVJobAdmissionAnswer untold(char const* missing)
{
    return {ZVPolicyReply::kNoPolicy, {}, std::string("the IPP answer names no ") + missing};
}

ZVJobAdmissionAnswer admissionOf(ZVIppValues const& values)
{
    if (std::optional<std::string> twice = values.Ambiguity({kCreatedName, kSubmittedToName, kHeldByName, kUserName}))
        return {ZVPolicyReply::kNoPolicy, {}, std::move(*twice)};
    // All four values are read before any is checked, and the checks run in this order, so when
    // several are missing the text names the first: time-at-creation before printer-uri.
    std::optional<std::int64_t> const created = values.IntegerOf(kCreatedName);
    std::optional<std::string> submittedTo = values.TextOf(kSubmittedToName, kZVIppUri);
    std::optional<std::string> heldBy = values.TextOf(kHeldByName, kZVIppUri);
    std::optional<std::string> user = values.TextOf(kUserName, kZVIppNameWithoutLanguage);
    if (!created)
        return untold(kCreatedName);
    if (!submittedTo)
        return untold(kSubmittedToName);
    if (!heldBy)
        return untold(kHeldByName);
    if (!user)
        return untold(kUserName);
    // A completion named twice or respelt is none: the run then takes the
    // job for one that never completed.
    std::optional<std::int64_t> const completed =
        values.Ambiguity({kCompletedName}) ? std::nullopt : values.IntegerOf(kCompletedName);
    return {ZVPolicyReply::kPolicy,
            {*created, std::move(*submittedTo), std::move(*heldBy), std::move(*user), completed},
            {}};
}

// The job's part of the question, once cupsd named the policy.
ZVJobAdmissionAnswer askJob(ZVSchedulerLink& link, unsigned long cupsJobId)
{
    // Job id 0 asks nothing; askServer keeps the policy, because only kNoAnswer and kCancelled
    // from the job part end the attempt.
    if (cupsJobId == 0)
        return {ZVPolicyReply::kNoPolicy, {}, "cupsd named no job"};
    std::string answer;
    if (std::optional<ZVSchedulerFault> failed =
            link.Exchange(zvJobAdmissionRequest(cupsJobId, ::geteuid() == 0), answer))
        return withoutAdmission(std::move(*failed));
    return zvJobAdmissionFromAnswer(answer);
}

// Both parts of one attempt, on one connection while cupsd keeps it; an
// attempt whose job part was not answered was not answered at all.
ZVQueuePolicyAnswer askServer(std::string const& server, std::string const& request, unsigned long cupsJobId,
                              std::chrono::milliseconds limit)
{
    // One deadline covers both requests: with a 5000 ms limit and a policy answer after 4800 ms,
    // the job request has 200 ms left.
    ZVSchedulerLink link(server, Clock::now() + limit);
    std::string text;
    if (std::optional<ZVSchedulerFault> failed = link.Exchange(request, text))
        return withoutPolicy(std::move(*failed));
    ZVQueuePolicyAnswer answer = zvQueuePolicyFromAnswer(text);
    if (answer.reply != ZVPolicyReply::kPolicy)
        return answer;
    answer.job = askJob(link, cupsJobId);
    // A job part that got no answer, or was cancelled, discards the named policy, so ZVServiceWait
    // asks both again rather than keep half an answer.
    if (answer.job.reply == ZVPolicyReply::kNoAnswer || answer.job.reply == ZVPolicyReply::kCancelled)
        return {answer.job.reply, {}, std::move(answer.job.text)};
    return answer;
}

void traceLine(std::string const& line)
{
    // A new tracer for each line; this function is the line callback handed to ZVServiceWait.
    ZVTrace tracer(true);
    tracer.log(A2Wstring(line));
}

void traceAdmission(ZVTraceFunction& tracer, unsigned long cupsJobId, ZVJobAdmissionAnswer const& job)
{
    if (job.reply != ZVPolicyReply::kPolicy) {
        tracer.log(L"Nothing of job ", std::to_wstring(cupsJobId), L": ", A2Wstring(job.text));
        return;
    }
    ZVJobAdmission const& admission = job.admission;
    tracer.log(L"Job ", std::to_wstring(cupsJobId), L" was created at ", std::to_wstring(admission.created), L" for '",
               A2Wstring(admission.submittedTo), L"' and is held by '", A2Wstring(admission.heldBy), L"' for '",
               A2Wstring(admission.user), L"'; it last completed at ",
               admission.completed ? std::to_wstring(*admission.completed) : std::wstring(L"(never)"), L".");
}

// Get-Job-Attributes of the job, up to the attributes it asks for.
std::string jobRequestStart(unsigned long cupsJobId, bool asRoot)
{
    std::string ipp = zvIppRequestStart(kZVIppGetJobAttributes);
    // printer-uri then job-id; the asRoot user name, when added, follows them.
    zvAppendIppAttribute(ipp, kZVIppUri, "printer-uri", "ipp://localhost/");
    zvAppendIppAttribute(ipp, kZVIppInteger, "job-id", zvIppIntegerBytes(cupsJobId));
    // cupsd answers root's question without first looking up who else may
    // see the job's private values: 0.4 ms of each job's start-up. What it
    // answers here is public either way.
    if (asRoot)
        zvAppendIppAttribute(ipp, kZVIppNameWithoutLanguage, "requesting-user-name", "root");
    return ipp;
}

} // namespace

std::string zvQueuePolicyRequest(std::string_view queue, ZVDestinationKind kind)
{
    std::string_view const folder = kind == ZVDestinationKind::kClass ? "classes/" : "printers/";
    std::string ipp = zvIppRequestStart(kZVIppGetPrinterAttributes);
    zvAppendIppAttribute(ipp, kZVIppUri, "printer-uri",
                         "ipp://localhost/" + std::string(folder) + escapedForURI(queue));
    zvAppendIppAttribute(ipp, kZVIppKeyword, "requested-attributes", kPolicyName);
    // In IPP's encoding an attribute with an empty name is one more value of the attribute before
    // it, so requested-attributes holds both names.
    zvAppendIppAttribute(ipp, kZVIppKeyword, "", kChangedName);
    // Kept open so the job request that follows can use the same connection.
    return zvIppHttpPost(ipp, ZVAfterAnswer::kKeepOpen);
}

std::string zvJobAdmissionRequest(unsigned long cupsJobId, bool asRoot)
{
    std::string ipp = jobRequestStart(cupsJobId, asRoot);
    // cupsd answers only the names asked as they are spelt, but takes an
    // attribute of another letter case for its own when it reads the job
    // back: only the whole job shows a name its owner respelt.
    zvAppendIppAttribute(ipp, kZVIppKeyword, "requested-attributes", "all");
    // Closed after the answer, since the job request is the last of its attempt.
    return zvIppHttpPost(ipp, ZVAfterAnswer::kClose);
}

ZVQueuePolicyAnswer zvQueuePolicyFromAnswer(std::string_view answer)
{
    std::string_view body;
    ZVIppValues values;
    // A fault from the HTTP part passes on unchanged, so a busy status stays kNoAnswer and is
    // asked again.
    if (std::optional<ZVSchedulerFault> failed = zvTakeIppBody(answer, body))
        return withoutPolicy(std::move(*failed));
    if (std::optional<ZVSchedulerFault> failed = zvReadIppMessage(body, kZVIppPrinterGroup, values))
        return withoutPolicy(std::move(*failed));
    return policyOf(values);
}

ZVJobAdmissionAnswer zvJobAdmissionFromAnswer(std::string_view answer)
{
    std::string_view body;
    ZVIppValues values;
    std::optional<ZVSchedulerFault> failed = zvTakeIppBody(answer, body);
    if (!failed)
        failed = zvReadIppMessage(body, kZVIppJobGroup, values);
    if (failed)
        return withoutAdmission(std::move(*failed));
    return admissionOf(values);
}

ZVJobRunsAgain ZVJobStatus::RunsAgain() const
{
    if (gone)
        return ZVJobRunsAgain::kNoMore;
    // Pending through stopped, both ends included; a state outside 3 to 9, or none, falls through
    // to kUnknown.
    if (state && *state >= kJobPending && *state <= kJobStopped)
        return ZVJobRunsAgain::kMayRun;
    if (state && *state >= kJobCanceled && *state <= kJobCompleted)
        return ZVJobRunsAgain::kNoMore;
    return ZVJobRunsAgain::kUnknown;
}

ZVJobPresence ZVJobStatus::PresenceOf(std::int64_t at) const
{
    if (gone)
        return ZVJobPresence::kGone;
    if (!created)
        return ZVJobPresence::kUntold;
    // Another creation time means the id now names a different job: asked with 1000, created 2000
    // gives kGone.
    return *created == at ? ZVJobPresence::kKept : ZVJobPresence::kGone;
}

std::string zvJobStatusRequest(unsigned long cupsJobId)
{
    // Always as root, the answer being only the state and creation time.
    std::string ipp = jobRequestStart(cupsJobId, true);
    zvAppendIppAttribute(ipp, kZVIppKeyword, "requested-attributes", kJobStateName);
    zvAppendIppAttribute(ipp, kZVIppKeyword, "", kCreatedName);
    return zvIppHttpPost(ipp, ZVAfterAnswer::kKeepOpen);
}

ZVJobStatus zvJobStatusFromAnswer(std::string_view answer)
{
    std::string_view body;
    ZVIppValues values;
    // An answer with no readable body yields the default status: not gone, nothing known, so
    // RunsAgain is kUnknown and PresenceOf is kUntold.
    if (zvTakeIppBody(answer, body))
        return {};
    // "Not found" is checked before the job group is read, since such an answer may name no job.
    if (zvIppStatusOf(body) == kZVIppNotFound)
        return {true, std::nullopt, std::nullopt};
    // Either name given twice or respelt makes the whole answer untold rather than half told.
    if (zvReadIppMessage(body, kZVIppJobGroup, values) || values.Ambiguity({kJobStateName, kCreatedName}))
        return {};
    return {false, values.IntegerOf(kJobStateName, kZVIppEnum), values.IntegerOf(kCreatedName)};
}

std::vector<ZVJobStatus> zvAskJobStatuses(std::vector<unsigned long> const& cupsJobIds, std::chrono::milliseconds limit)
{
    std::string const server = zvSchedulerName();
    ZVSchedulerLink link(server, Clock::now() + limit);
    // Every entry starts as the untold default, which is what jobs left unasked keep.
    std::vector<ZVJobStatus> statuses(cupsJobIds.size());
    for (std::size_t i = 0; i < cupsJobIds.size(); ++i) {
        std::string answer;
        // The first failed exchange ends the loop: the link's deadline is shared, so the later
        // jobs stay untold.
        if (link.Exchange(zvJobStatusRequest(cupsJobIds[i]), answer))
            break;
        statuses[i] = zvJobStatusFromAnswer(answer);
    }
    return statuses;
}

ZVQueuePolicyAnswer zvAskQueueOpPolicyOnce(char const* queue, ZVDestinationKind kind, unsigned long cupsJobId,
                                           std::chrono::milliseconds limit)
{
    ZVTraceFunction tracer(L"zvAskQueueOpPolicyOnce", eFuncRetVoid, nullptr, true);
    // A null or empty queue yields kNoPolicy without connecting, which ends zvAskQueueOpPolicy's
    // wait after one attempt.
    if (queue == nullptr || *queue == '\0') {
        tracer.log(L"No queue name to ask the scheduler about.");
        return withoutPolicy(ZVSchedulerFault::NoPolicy("cupsd named no destination"));
    }
    std::string const server = zvSchedulerName();
    ZVQueuePolicyAnswer answer = askServer(server, zvQueuePolicyRequest(queue, kind), cupsJobId, limit);
    if (answer.reply == ZVPolicyReply::kPolicy) {
        tracer.log(L"Queue '", A2Wstring(queue), L"' has the operation policy '", A2Wstring(answer.policy),
                   L"', changed at ", answer.changed ? std::to_wstring(*answer.changed) : L"(not said)", L".");
        traceAdmission(tracer, cupsJobId, answer.job);
    } else if (answer.reply != ZVPolicyReply::kCancelled)
        tracer.log(L"No policy from the scheduler at '", A2Wstring(server), L"': ", A2Wstring(answer.text));
    return answer;
}

ZVPolicyQuestionTiming zvPolicyQuestionTiming()
{
    return {kZVQueuePolicyAttemptLimit, zvServiceWaitTiming()};
}

ZVQueuePolicyAnswer zvAskQueueOpPolicy(char const* queue, ZVDestinationKind kind, ZVCupsReporter const& reporter,
                                       unsigned long cupsJobId, ZVPolicyQuestionTiming const& timing)
{
    ZVQueuePolicyAnswer answer;
    ZVServiceWait wait(reporter, kSchedulerService, traceLine, timing.wait);
    // Only kPolicy and kNoPolicy end the waiting; for any other reply ZVServiceWait decides what
    // comes next, with cause giving it the attempt's text.
    ZVServiceWaitEnd const end = wait.Until([&](std::string& cause) {
        answer = zvAskQueueOpPolicyOnce(queue, kind, cupsJobId, timing.attempt);
        cause = answer.text;
        return answer.reply == ZVPolicyReply::kPolicy || answer.reply == ZVPolicyReply::kNoPolicy;
    });
    // A cancel seen by the wait or by the last attempt gives kCancelled with no policy and no
    // text.
    if (end == ZVServiceWaitEnd::kCancelled || answer.reply == ZVPolicyReply::kCancelled)
        return {ZVPolicyReply::kCancelled, {}, {}};
    // On giving up, the last attempt's text is replaced by the wait's held line for the job.
    if (end == ZVServiceWaitEnd::kGaveUp)
        return withoutPolicy(ZVSchedulerFault::NoAnswer(wait.HeldLine(cupsJobId)));
    return answer;
}
