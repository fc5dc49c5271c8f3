// The scheduler's answers to the queue-policy question as they might
// arrive, framed as the reader frames them while they come, then read as
// the policy's answer, as the job's and as a job's status: only an answer
// of a length keeps its connection; only a whole answer framed by its
// length or its close names a policy, tells the job's admission or tells of
// a job's state and time; a policy comes back only as the reply that names
// one, with no text, the job's admission only as the reply that tells all
// of it, every other reply says what happened; a job told of is kept only
// at its own time; and no answer is read past its end (the sanitizers
// watch every length the answer gives).
#include "ZVSchedulerQuestions.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string const answer(reinterpret_cast<char const*>(data), size);
    ZVAnswerFrame const frame = zvSchedulerAnswerFrame(answer);
    bool const framed = frame.framing == ZVAnswerFraming::kSized || frame.framing == ZVAnswerFraming::kToTheClose;
    if (frame.headerLength > answer.size() || (frame.keepsConnection && frame.framing != ZVAnswerFraming::kSized))
        std::abort();
    ZVQueuePolicyAnswer const read = zvQueuePolicyFromAnswer(answer);
    bool const named = read.reply == ZVPolicyReply::kPolicy;
    if (read.reply == ZVPolicyReply::kCancelled || named == read.policy.empty() || named != read.text.empty())
        std::abort();
    if (named && (answer.find(read.policy) == std::string::npos || !framed ||
                  (frame.framing == ZVAnswerFraming::kSized && !frame.Whole(answer.size()))))
        std::abort();
    if (!named && read.changed)
        std::abort();
    ZVJobAdmissionAnswer const job = zvJobAdmissionFromAnswer(answer);
    bool const told = job.reply == ZVPolicyReply::kPolicy;
    if (job.reply == ZVPolicyReply::kCancelled || told != job.text.empty())
        std::abort();
    if (told != !job.admission.submittedTo.empty() || told != !job.admission.heldBy.empty() || (told && !framed))
        std::abort();
    if (told != !job.admission.user.empty())
        std::abort();
    if (told && (answer.find(job.admission.submittedTo) == std::string::npos ||
                 answer.find(job.admission.heldBy) == std::string::npos ||
                 answer.find(job.admission.user) == std::string::npos))
        std::abort();
    // Only a whole answer tells of a job's state or time, each only as the
    // IPP enum or integer it is, and a job told of is kept only at its time.
    ZVJobStatus const status = zvJobStatusFromAnswer(answer);
    bool const toldOf = status.gone || status.state || status.created;
    if ((toldOf && !framed) || (status.gone && (status.state || status.created)))
        std::abort();
    if (status.RunsAgain() == ZVJobRunsAgain::kMayRun && (*status.state < 3 || *status.state > 6))
        std::abort();
    if (status.PresenceOf(1797414394) == ZVJobPresence::kKept && status.created != 1797414394)
        std::abort();
    return 0;
}
