#include "ZVJobUserRule.h"

#include "ZVBackendTrace.h"
#include "ZVStringConv.h"
#include "ZVTrace.h"
#include "ZVZarvelinOfficePrefs.h"

#include <cstdlib>

ZVJobDestination zvCurrentJobDestination()
{
    // cupsd sets CLASS beside PRINTER only for a job sent to a class.
    char const* const className = std::getenv("CLASS");
    if (className != nullptr && *className != '\0')
        return {className, ZVDestinationKind::kClass};
    char const* const printer = std::getenv("PRINTER");
    return {printer != nullptr ? printer : "", ZVDestinationKind::kPrinter};
}

std::string zvAskDestinationPolicy(ZVJobDestination const& destination)
{
    return zvAskQueueOpPolicy(destination.name.c_str(), destination.kind);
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

// Also for a class: lpadmin's -c only adds the printer -p names to a class,
// while -p with the class's name sets the class's own options.
std::string zvUncheckedUserLine(ZVJobDestination const& destination, std::string_view policy, std::string_view user)
{
    std::string const who = "so the job's user '" + std::string(user) + "' is not believed";
    if (destination.name.empty())
        return "Job held: cupsd named no destination for the job, " + who;
    std::string line = destination.kind == ZVDestinationKind::kClass ? "Job held: class '" : "Job held: queue '";
    line += destination.name + "' ";
    line += policy.empty() ? "has a printer-op-policy that could not be read"
                           : "does not authenticate who submits (printer-op-policy '" + std::string(policy) + "')";
    return line + ", " + who + "; mend it with 'lpadmin -p " + destination.name +
           " -o printer-op-policy=" + kZVAuthenticatedOpPolicy + "' and print again";
}
