#pragma once
// Shared by the capture-backend tests: the product tree that ZV_ROOT points
// at for the whole test program (the preferences and the keys files, the
// shared-engine keys set to a site's own, are read from under it),
// a backend whose CUPS output is captured, and file helpers.
#include "CapturedStream.h"
#include "ScopedEnv.h"
#include "TraceTestSupport.h"
#include "ZVCupsBackend.h"
#include "ZVCupsReporter.h"
#include "ZVSchedulerQuestions.h"
#include "ZVServiceWait.h"
#include "ZVStringConv.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zvtest {

// The root folder of the product paths; set before the first test runs.
std::string const& productRoot();
// The product path under the root, its folders made.
std::string productFile(char const* productPath);
// Writes the preferences file and makes the process read it again.
void writePrefs(std::string const& content);
// Writes the control-job names file; an empty content removes it.
void writeControlJobNames(std::string const& content);

// The answer of a scheduler that names the policy; for "" one that answers
// without a policy.
inline ZVQueuePolicyAnswer named(std::string policy)
{
    if (policy.empty())
        return {ZVPolicyReply::kNoPolicy, {}, "cupsd refused the question with IPP status 0x0406"};
    return {ZVPolicyReply::kPolicy, std::move(policy), {}};
}

// A time-at-creation of a job of its own, a second after the last: what
// one backend's run notes of its job (its delivery) is no other run's.
inline std::int64_t nextJobCreation()
{
    static std::int64_t created = 1000;
    return ++created;
}

// The answer as of a job of user's that cupsd, running since before,
// accepted on the destination after its last change, for an answer that
// names a policy but no time of change.
inline ZVQueuePolicyAnswer acceptedAt(ZVJobDestination const& destination, ZVQueuePolicyAnswer answer,
                                      std::string user = "jdoe")
{
    if (answer.reply != ZVPolicyReply::kPolicy || answer.changed)
        return answer;
    std::string const uri = "ipp://localhost/printers/" + destination.name;
    answer.changed = 1000;
    answer.job = {ZVPolicyReply::kPolicy, {nextJobCreation(), uri, uri, std::move(user)}, {}};
    answer.schedulerStarted = 900;
    return answer;
}

// A base, so that the streams exist before the backend's reporter.
struct CapturedOutput
{
    // The queue cupsd names to every backend it starts.
    ScopedEnv printer{"PRINTER", "Floor_2"};
    CapturedStream status;
    CapturedStream discovery;
    // The backend borrows from its arguments, as from argv.
    std::vector<std::string> arguments;
};

// The backend with its fields open to the test and its CUPS output
// captured. It keeps the test process's rights: each request to limit them
// is only recorded (the program tests show what the real one does).
class TestBackend : public CapturedOutput, public ZVCupsBackend
{
public:
    explicit TestBackend(ZVPipe_LoginDialogueIf& loginDialogue = zvPipeLoginDialogue())
        : ZVConsoleApp("zvpmon"), ZVCupsBackend(ZVCupsReporter(status.file(), discovery.file()), loginDialogue)
    {
    }

    std::vector<ZVBackendRights> limits;
    bool limitFails = false;
    // The scheduler's answer the backend is told: by default the policy of
    // a queue the set-up utility made.
    ZVQueuePolicyAnswer policyAnswer = named(kZVAuthenticatedOpPolicy);
    mutable int policyQuestions = 0;
    mutable ZVJobDestination askedDestination;
    // The wait for the routing daemon: by default one try, then the job is
    // held.
    ZVServiceWaitTiming waitTiming{.limit = std::chrono::seconds(0)};

    using ZVCupsBackend::FailureLine;
    using ZVCupsBackend::m_bDiscovery;
    using ZVCupsBackend::m_pszJobOptions;
    using ZVCupsBackend::m_ulSpoolerJobId;
    using ZVCupsBackend::m_wsPrinterName;
    using ZVCupsBackend::m_wstrDocumentTitle;
    using ZVCupsBackend::m_wstrHoldPortOpen;
    using ZVCupsBackend::m_wstrPrinterIPAddres;
    using ZVCupsBackend::m_wstrPrinterManufacturer;
    using ZVCupsBackend::m_wstrPrinterModel;
    using ZVCupsBackend::m_wstrPrinterPort;
    using ZVCupsBackend::m_wstrPrintFile;
    using ZVCupsBackend::m_wstrQueueName;
    using ZVCupsBackend::m_wstrUserName;

protected:
    bool LimitRights(ZVBackendRights keep) override
    {
        limits.push_back(keep);
        return !limitFails;
    }
    ZVQueuePolicyAnswer QueueOpPolicy(ZVJobDestination const& destination) const override
    {
        ++policyQuestions;
        askedDestination = destination;
        return acceptedAt(destination, policyAnswer, W2Astring(m_wstrUserName));
    }
    ZVServiceWaitTiming ServiceWaitTiming() const override { return waitTiming; }
};

// Runs CheckCommandLineArgs on the texts (argv[0] first), which the backend
// keeps.
bool checkArgs(TestBackend& backend, std::vector<std::string> args);

// Whether a message of the trace file contains the text.
bool traceHas(std::vector<TraceLine> const& lines, std::string const& text);

// The preference that lets the built program's job go on when no cupsd
// started it, so that no scheduler vouches for its user: the program tests
// about anything else run it with this (the one that shows the hold without).
inline constexpr char kTrustEveryDestination[] = "TrustUnauthenticatedQueues = true\n";

// The device URI the tests start the backend with where its printer does
// not matter.
inline constexpr char kBackendURI[] = "zvpmon://10.0.0.5:9100/P1//HP/M1/0";

} // namespace zvtest
