// The scheduler's answers to the queue-policy question as they might
// arrive, read both as the policy's answer and as the job's: a policy
// comes back only as the reply that names one, with no text, the job's
// admission only as the reply that tells all of it, every other reply says
// what happened, and no answer is read past its end (the sanitizers watch
// every length the answer gives).
#include "ZVQueueOpPolicy.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string const answer(reinterpret_cast<char const*>(data), size);
    ZVQueuePolicyAnswer const read = zvQueuePolicyFromAnswer(answer);
    bool const named = read.reply == ZVPolicyReply::kPolicy;
    if (read.reply == ZVPolicyReply::kCancelled || named == read.policy.empty() || named != read.text.empty())
        std::abort();
    if (named && answer.find(read.policy) == std::string::npos)
        std::abort();
    if (!named && read.changed)
        std::abort();
    ZVJobAdmissionAnswer const job = zvJobAdmissionFromAnswer(answer);
    bool const told = job.reply == ZVPolicyReply::kPolicy;
    if (job.reply == ZVPolicyReply::kCancelled || told != job.text.empty())
        std::abort();
    if (told != !job.admission.submittedTo.empty() || told != !job.admission.heldBy.empty())
        std::abort();
    if (told && (answer.find(job.admission.submittedTo) == std::string::npos ||
                 answer.find(job.admission.heldBy) == std::string::npos))
        std::abort();
    return 0;
}
