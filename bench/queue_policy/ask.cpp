// One decision on the job's user, as each backend takes it once per job:
// the destination from the environment cupsd gives (CLASS, else PRINTER),
// its policy and the job's admission asked of the scheduler, then the trust
// they give. A fresh
// process (the first connection to the scheduler counts) that prints the
// microseconds the decision took, in wall time and in this process's CPU
// time, and the policy.
// usage: queue_policy_ask JOB-ID   (a job of the destination, which the
// benchmark submits as root; CUPS_SERVER
// names the scheduler, CLASS and PRINTER the destination, ZV_ROOT the
// product tree)
#include "ZVJobUserRule.h"
#include "ZVRootNoteStore.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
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
        std::fprintf(stderr, "usage: queue_policy_ask JOB-ID\n");
        return 2;
    }
    unsigned long const job = std::strtoul(argv[1], nullptr, 10);
    // The bench's jobs are root's, as cupsd hands their user to a backend.
    char const* const user = "root";
    // The backends have traced their arguments before they ask: the trace's
    // own set-up is not the decision's.
    zvAskQueueOpPolicyOnce(nullptr, ZVDestinationKind::kPrinter, job);
    ZVCupsReporter const reporter;
    auto const start = std::chrono::steady_clock::now();
    long long const cpuStart = cpuMicroseconds();
    ZVJobDestination const destination = zvCurrentJobDestination();
    ZVQueuePolicyAnswer const answer = zvAskDestinationPolicy(destination, reporter, job, ZVRootNoteStore());
    ZVJobUserTrust const trust = zvJobUserTrust(destination, answer, user);
    std::string const& policy = answer.policy;
    long long const cpu = cpuMicroseconds() - cpuStart;
    auto const took = std::chrono::steady_clock::now() - start;
    std::printf("%lld %lld %s %s\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(took).count()), cpu,
                policy.c_str(), destination.kind == ZVDestinationKind::kClass ? "class" : "printer");
    return trust == ZVJobUserTrust::kAuthenticated ? 0 : 1;
}
