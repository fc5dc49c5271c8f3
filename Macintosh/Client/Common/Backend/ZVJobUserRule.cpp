#include "ZVJobUserRule.h"

#include "ZVBackendTrace.h"
#include "ZVStringConv.h"
#include "ZVTrace.h"
#include "ZVZarvelinOfficePrefs.h"

#include <cstdlib>

namespace {

// Also for a class: lpadmin's -c only adds the printer -p names to a class,
// while -p with the class's name sets the class's own options.
std::string mendLine(std::string const& where, std::string const& name, std::string_view policy, std::string const& who)
{
    return "Job held: " + where + " does not authenticate who submits (printer-op-policy '" + std::string(policy) +
           "'), " + who + "; mend it with 'lpadmin -p " + name + " -o printer-op-policy=" + kZVAuthenticatedOpPolicy +
           "' and print again";
}

} // namespace

ZVJobDestination zvCurrentJobDestination()
{
    // cupsd sets CLASS beside PRINTER only for a job sent to a class.
    char const* const className = std::getenv("CLASS");
    if (className != nullptr && *className != '\0')
        return {className, ZVDestinationKind::kClass};
    char const* const printer = std::getenv("PRINTER");
    return {printer != nullptr ? printer : "", ZVDestinationKind::kPrinter};
}

ZVQueuePolicyAnswer zvAskDestinationPolicy(ZVJobDestination const& destination, ZVCupsReporter const& reporter,
                                           unsigned long cupsJobId)
{
    return zvAskQueueOpPolicy(destination.name.c_str(), destination.kind, reporter, cupsJobId,
                              zvPolicyQuestionTiming());
}

ZVJobUserTrust zvJobUserTrust(std::string_view policy)
{
    if (policy == kZVAuthenticatedOpPolicy)
        return ZVJobUserTrust::kAuthenticated;
    if (!ZVZarvelinOfficePrefs::zvGetTrustUnauthenticatedQueues())
        return ZVJobUserTrust::kUnchecked;
    ZVTrace tracer(true);
    zvTraceRecord(tracer, L"The destination's policy '", A2Wstring(std::string(policy)),
                  L"' does not authenticate the submitter; TrustUnauthenticatedQueues believes the job's user.");
    return ZVJobUserTrust::kAdministratorTrusts;
}

std::string zvUncheckedUserLine(ZVJobDestination const& destination, ZVQueuePolicyAnswer const& answer,
                                std::string_view user, unsigned long cupsJobId)
{
    std::string const who = "so the job's user '" + std::string(user) + "' is not believed";
    if (destination.name.empty())
        return "Job held: cupsd named no destination for the job, " + who;
    std::string const where =
        (destination.kind == ZVDestinationKind::kClass ? "class '" : "queue '") + destination.name + "'";
    switch (answer.reply) {
    case ZVPolicyReply::kPolicy:
        break;
    case ZVPolicyReply::kNoPolicy:
        return "Job held: cupsd named no printer-op-policy for " + where + " (" + answer.text + "), " + who + "; " +
               zvReleaseHeldJobText(cupsJobId);
    case ZVPolicyReply::kNoAnswer:
    case ZVPolicyReply::kCancelled:
        return "The job's user '" + std::string(user) + "' could not be checked at " + where + ": " + answer.text;
    }
    return mendLine(where, destination.name, answer.policy, who);
}