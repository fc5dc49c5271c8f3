// The scheduler's answer to the queue-policy question as it might arrive:
// a policy comes back only as the reply that names one, with no text, every
// other reply says what happened, and no answer is read past its end (the
// sanitizers watch every length the answer gives).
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
    return 0;
}
