#include "ZVJobUserRule.h"

#include "ZVBackendTrace.h"
#include "ZVStringConv.h"
#include "ZVTrace.h"
#include "ZVZarvelinOfficePrefs.h"
#include "zvTextUtils.h"

#include <array>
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

// The destination a URI of cupsd's names: what follows "/printers/" or
// "/classes/" (cupsd takes either for either kind), unescaped; empty for a
// URI of any other form.
std::string destinationOfURI(std::string_view uri)
{
    std::size_t const scheme = uri.find("://");
    std::size_t const path = scheme == std::string_view::npos ? scheme : uri.find('/', scheme + 3);
    if (path == std::string_view::npos)
        return {};
    for (std::string_view const folder : std::array<std::string_view, 2>{"/printers/", "/classes/"}) {
        if (!uri.substr(path).starts_with(folder))
            continue;
        std::string_view const name = uri.substr(path + folder.size());
        std::wstring unescaped;
        if (name.find_first_of("/?#") != std::string_view::npos || !zvUnescapeURIPart(std::string(name), unescaped))
            return {};
        return W2Astring(unescaped);
    }
    return {};
}

bool namesDestination(std::string const& uri, std::string const& destination)
{
    std::string const named = destinationOfURI(uri);
    return !named.empty() && zvCompareNoCase(named, destination) == 0;
}

std::string whereText(ZVJobDestination const& destination)
{
    return (destination.kind == ZVDestinationKind::kClass ? "class '" : "queue '") + destination.name + "'";
}

// Only printing again gives cupsd a job it checks under the settings now.
std::string admissionLine(ZVJobDestination const& destination, ZVQueuePolicyAnswer const& answer, std::string_view user)
{
    std::string const where = whereText(destination);
    std::string const who = "so the user '" + std::string(user) + "' who sent it cannot be checked; print it again";
    switch (zvCheckJobAdmission(destination, answer)) {
    case ZVJobAdmissionCheck::kChangedSince:
        return "Job held: the job was accepted before the settings of " + where +
               " last changed (or in the same second), " + who;
    case ZVJobAdmissionCheck::kElsewhere:
        return "Job held: the job was accepted on another destination than " + where + ", " + who;
    case ZVJobAdmissionCheck::kUntold:
    case ZVJobAdmissionCheck::kUnchanged:
        break;
    }
    std::string const why = answer.changed ? answer.job.text : "the IPP answer names no printer-config-change-time";
    return "Job held: cupsd did not say when and where it accepted the job at " + where + " (" + why +
           "), so the job's user '" + std::string(user) + "' is not believed";
}

} // namespace

ZVJobAdmissionCheck zvCheckJobAdmission(ZVJobDestination const& destination, ZVQueuePolicyAnswer const& answer)
{
    if (answer.reply != ZVPolicyReply::kPolicy || !answer.changed || answer.job.reply != ZVPolicyReply::kPolicy)
        return ZVJobAdmissionCheck::kUntold;
    ZVJobAdmission const& job = answer.job.admission;
    if (!namesDestination(job.submittedTo, destination.name) || !namesDestination(job.heldBy, destination.name))
        return ZVJobAdmissionCheck::kElsewhere;
    return job.created > *answer.changed ? ZVJobAdmissionCheck::kUnchanged : ZVJobAdmissionCheck::kChangedSince;
}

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

ZVJobUserTrust zvJobUserTrust(ZVJobDestination const& destination, ZVQueuePolicyAnswer const& answer)
{
    if (answer.policy == kZVAuthenticatedOpPolicy &&
        zvCheckJobAdmission(destination, answer) == ZVJobAdmissionCheck::kUnchanged)
        return ZVJobUserTrust::kAuthenticated;
    if (!ZVZarvelinOfficePrefs::zvGetTrustUnauthenticatedQueues())
        return ZVJobUserTrust::kUnchecked;
    ZVTrace tracer(true);
    zvTraceRecord(tracer, L"cupsd did not authenticate the submitter under the destination's policy '",
                  A2Wstring(answer.policy), L"' as it stands; TrustUnauthenticatedQueues believes the job's user.");
    return ZVJobUserTrust::kAdministratorTrusts;
}

std::string zvUncheckedUserLine(ZVJobDestination const& destination, ZVQueuePolicyAnswer const& answer,
                                std::string_view user, unsigned long cupsJobId)
{
    std::string const who = "so the job's user '" + std::string(user) + "' is not believed";
    if (destination.name.empty())
        return "Job held: cupsd named no destination for the job, " + who;
    std::string const where = whereText(destination);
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
    if (answer.policy == kZVAuthenticatedOpPolicy)
        return admissionLine(destination, answer, user);
    return mendLine(where, destination.name, answer.policy, who);
}