// One question for a queue's operation policy, as zvpmon asks it once per
// job: a fresh process (the CUPS library's first request, with its set-up,
// counts) that prints the microseconds the question took and the policy.
// usage: queue_policy_ask QUEUE   (CUPS_SERVER names the scheduler)
#include "ZVQueueOpPolicy.h"

#include <chrono>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: queue_policy_ask QUEUE\n");
        return 2;
    }
    auto const start = std::chrono::steady_clock::now();
    std::string const policy = zvAskQueueOpPolicy(argv[1]);
    auto const took = std::chrono::steady_clock::now() - start;
    std::printf("%lld %s\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(took).count()),
                policy.c_str());
    return policy.empty() ? 1 : 0;
}
