// The scheduler's answers to the queue-policy question as they might
// arrive, framed as the reader frames them while they come, then read as
// the policy's answer, as the job's and as a job's state: only an answer
// of a length keeps its connection, only a whole answer framed by its
// length or its close names a policy, tells the job's admission or whether
// a job runs again, a policy comes back only as
// the reply that names one, with no text, the job's admission only as the
// reply that tells all of it, every other reply says what happened, and no
// answer is read past its end (the sanitizers watch every length the
// answer gives).
#include "ZVQueueOpPolicy.h"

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
    if (told && (answer.find(job.admission.submittedTo) == std::string::npos ||
                 answer.find(job.admission.heldBy) == std::string::npos))
        std::abort();
    if (zvJobRunsAgainFromAnswer(answer) != ZVJobRunsAgain::kUnknown && !framed)
        std::abort();
    return 0;
}
