// One question for a queue's operation policy, as zvpmon asks it once per
// job: a fresh process (the first connection to the scheduler counts)
// that prints the microseconds the question took, in wall time and
// in this process's CPU time, and the policy.
// usage: queue_policy_ask QUEUE   (CUPS_SERVER names the scheduler)
#include "ZVQueueOpPolicy.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace {

long long cpuMicroseconds()
{
    timespec now = {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: queue_policy_ask QUEUE\n");
        return 2;
    }
    // zvpmon has traced its arguments before it asks: the trace's own set-up
    // is not the question's.
    zvAskQueueOpPolicy(nullptr);
    auto const start = std::chrono::steady_clock::now();
    long long const cpuStart = cpuMicroseconds();
    std::string const policy = zvAskQueueOpPolicy(argv[1]);
    long long const cpu = cpuMicroseconds() - cpuStart;
    auto const took = std::chrono::steady_clock::now() - start;
    std::printf("%lld %lld %s\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(took).count()), cpu,
                policy.c_str());
    return policy.empty() ? 1 : 0;
}
