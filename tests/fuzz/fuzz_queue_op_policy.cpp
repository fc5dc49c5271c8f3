// The scheduler's answer to the queue-policy question as it might arrive:
// a policy comes back only with no reason, and no answer is read past its
// end (the sanitizers watch every length the answer gives).
#include "ZVQueueOpPolicy.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string const answer(reinterpret_cast<char const*>(data), size);
    char const* reason = nullptr;
    std::string const policy = zvQueuePolicyFromAnswer(answer, &reason);
    if (policy.empty() == (reason == nullptr))
        std::abort();
    if (!policy.empty() && answer.find(policy) == std::string::npos)
        std::abort();
    return 0;
}
