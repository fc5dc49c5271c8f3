// The scheduler's answers to the queue-policy question as they might
// arrive, framed as the reader frames them while they come, then read both
// as the policy's answer and as the job's: only an answer of a length keeps
// its connection, only a whole answer framed by its length or its close
// names a policy or tells the job's admission, a policy comes back only as
// the reply that names one, with no text, the job's admission only as the
// reply that tells all of it, every other reply says what happened, and no
// answer is read past its end (the sanitizers watch every length the
// answer gives). Read as the answer on a job's presence, only a whole
// answer tells whether cupsd keeps the job, and a job it told of is kept
// only at its own time.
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
    if (told != !job.admission.user.empty())
        std::abort();
    if (told && (answer.find(job.admission.submittedTo) == std::string::npos ||
                 answer.find(job.admission.heldBy) == std::string::npos ||
                 answer.find(job.admission.user) == std::string::npos))
        std::abort();
    // Only a whole answer keeps a job's note, and only for the time asked.
    ZVJobPresence const kept = zvJobPresenceFromAnswer(answer, 1797414394);
    if (kept != ZVJobPresence::kUntold && !framed)
        std::abort();
    if (told && kept == ZVJobPresence::kKept && job.admission.created != 1797414394)
        std::abort();
    return 0;
}
