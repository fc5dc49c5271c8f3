#include "ZVJobUserRule.h"

#include "ZVProcessStart.h"
#include "ZVRootNoteStore.h"
#include "ZVServiceWait.h"
#include "ZVStringConv.h"
#include "ZVStringUtil.h"
#include "ZVTrace.h"
#include "ZVZarvelinOfficePrefs.h"
#include "zvTextUtils.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The most a question of the notes' upkeep may keep a job waiting.
constexpr std::chrono::milliseconds kJobStatusLimit{1000};

// Where the package installs the set-up helper, which confirms a
// destination's settings for an administrator.
constexpr char kInstalledSetupHelper[] = "/usr/lib/zarvelin/PrinterUtility/ZarvelinSetupHelper";

// Where cupsd keeps its settings when CUPS_SERVERROOT does not say.
constexpr char kCupsServerRoot[] = "/etc/cups";

// A command in a line between single quotes, as the lines set off every
// command; one that quotes a word itself stands without them, since a copy
// that took the outer quotes along would leave its quoted word bare to the
// shell.
std::string commandInLine(std::string const& command)
{
    return command.find('\'') == std::string::npos ? "'" + command + "'" : command;
}

// Also for a class: lpadmin's -c only adds the printer -p names to a class,
// while -p with the class's name sets the class's own options.
std::string mendLine(std::string const& where, std::string const& name, std::string_view policy, std::string const& who)
{
    static std::string const option = std::string("printer-op-policy=") + kZVAuthenticatedOpPolicy;
    std::string const command = commandInLine(zvShellCommand({"lpadmin", "-p", name, "-o", option}));
    // Built in one buffer: a destination's name may be a hundred characters.
    std::string line;
    line.reserve(256 + where.size() + policy.size() + who.size() + command.size());
    line += "Job held: ";
    line += where;
    line += " does not authenticate who submits (printer-op-policy '";
    line += policy;
    line += "'), ";
    line += who;
    line += "; mend it with ";
    line += command;
    line += " and print again (cancel its jobs, never move them: cupsd cannot show where a moved job came from)";
    return line;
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

// Why the admission is kUntold.
std::string untoldText(ZVQueuePolicyAnswer const& answer)
{
    if (!answer.changed)
        return "the IPP answer names no printer-config-change-time";
    if (answer.job.reply != ZVPolicyReply::kPolicy)
        return answer.job.text;
    return "the start of the cupsd that runs the job could not be read";
}

// An administrator who knows that nobody edited the destination while
// cupsd was stopped can say so, and the job then prints once released.
std::string confirmText(ZVJobDestination const& destination, unsigned long cupsJobId)
{
    return ", or, once an administrator who knows that nobody edited its printer-op-policy in " +
           std::string(destination.kind == ZVDestinationKind::kClass ? "classes.conf" : "printers.conf") +
           " meanwhile has confirmed it with " +
           commandInLine(zvShellCommand({"sudo", kInstalledSetupHelper, "confirm-destination", destination.name})) +
           ", " + zvReleaseHeldJobText(cupsJobId);
}

// Only printing again gives cupsd a job it checks under the settings now.
std::string admissionLine(ZVJobDestination const& destination, ZVQueuePolicyAnswer const& answer, std::string_view user,
                          unsigned long cupsJobId)
{
    std::string const where = whereText(destination);
    std::string const who = "so the user '" + std::string(user) + "' who sent it cannot be checked; print it again";
    switch (zvCheckJobAdmission(destination, answer, user)) {
    case ZVJobAdmissionCheck::kChangedSince:
        return "Job held: the job was accepted before the settings of " + where +
               " last changed (or in the same second), " + who;
    case ZVJobAdmissionCheck::kElsewhere:
        return "Job held: the job was accepted on another destination than " + where + ", " + who;
    case ZVJobAdmissionCheck::kOtherUser:
        return "Job held: cupsd's record of the job names its user '" + answer.job.admission.user + "', not '" +
               std::string(user) + "', " + who;
    case ZVJobAdmissionCheck::kBeforeStart:
        return "Job held: the job was accepted before cupsd last started and its destinations' settings were written "
               "since, and no job ran on " +
               where + " under the cupsd that accepted it to show that they were not edited while cupsd was stopped, " +
               who + confirmText(destination, cupsJobId);
    case ZVJobAdmissionCheck::kHeldUnbelieved:
        return "Job held: the job was held before as not believed, and cupsd cannot show where it was accepted (it "
               "may have been moved since), " +
               who;
    case ZVJobAdmissionCheck::kUntold:
    case ZVJobAdmissionCheck::kUnchanged:
        break;
    }
    return "Job held: cupsd did not say when and where it accepted the job at " + where + " (" + untoldText(answer) +
           "), so the job's user '" + std::string(user) + "' is not believed";
}

// The later change of the two files, rounded up to the second; a file
// that is not there has no change (cupsd has no classes until one is made).
std::optional<std::int64_t> destinationsWritten()
{
    char const* const named = std::getenv("CUPS_SERVERROOT");
    std::string const folder = named != nullptr && *named != '\0' ? named : kCupsServerRoot;
    std::int64_t latest = 0;
    for (char const* const file : {"/printers.conf", "/classes.conf"}) {
        struct stat info
        {
        };
        if (::stat((folder + file).c_str(), &info) != 0) {
            if (errno == ENOENT)
                continue;
            return std::nullopt;
        }
        latest = std::max<std::int64_t>(latest, info.st_mtim.tv_sec + (info.st_mtim.tv_nsec > 0 ? 1 : 0));
    }
    return latest;
}

// A run saw the destination's settings as they are now under a cupsd that
// had started by the second the job came in.
bool settingsSeenBefore(ZVQueuePolicyAnswer const& answer)
{
    return answer.settingsSeenSince && *answer.settingsSeenSince <= answer.job.admission.created;
}

} // namespace

ZVJobAdmissionCheck zvCheckJobAdmission(ZVJobDestination const& destination, ZVQueuePolicyAnswer const& answer,
                                        std::string_view user)
{
    if (answer.reply != ZVPolicyReply::kPolicy || !answer.changed || answer.job.reply != ZVPolicyReply::kPolicy)
        return ZVJobAdmissionCheck::kUntold;
    ZVJobAdmission const& job = answer.job.admission;
    if (!namesDestination(job.submittedTo, destination.name) || !namesDestination(job.heldBy, destination.name))
        return ZVJobAdmissionCheck::kElsewhere;
    if (job.user != user)
        return ZVJobAdmissionCheck::kOtherUser;
    if (job.created <= *answer.changed)
        return ZVJobAdmissionCheck::kChangedSince;
    if (!answer.schedulerStarted)
        return ZVJobAdmissionCheck::kUntold;
    if (job.created < *answer.schedulerStarted && !answer.believedBefore && !settingsSeenBefore(answer) &&
        (!answer.destinationsWritten || *answer.destinationsWritten > job.created))
        return ZVJobAdmissionCheck::kBeforeStart;
    return answer.heldUnbelieved ? ZVJobAdmissionCheck::kHeldUnbelieved : ZVJobAdmissionCheck::kUnchanged;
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
                                           unsigned long cupsJobId, ZVRootNoteStore const& notes)
{
    ZVQueuePolicyAnswer answer =
        zvAskQueueOpPolicy(destination.name.c_str(), destination.kind, reporter, cupsJobId, zvPolicyQuestionTiming());
    if (answer.reply != ZVPolicyReply::kPolicy || answer.job.reply != ZVPolicyReply::kPolicy)
        return answer;
    // cupsd starts its backends itself.
    if (auto const started = zvProcessStartTime(::getppid()))
        answer.schedulerStarted = std::chrono::floor<std::chrono::seconds>(started->time_since_epoch()).count();
    answer.destinationsWritten = destinationsWritten();
    if (answer.schedulerStarted && answer.changed)
        answer.settingsSeenSince = notes.seeDestinationSettings(
            destination.kind, destination.name, {*answer.changed, answer.policy}, *answer.schedulerStarted);
    // Only the check of a policy that authenticates looks at the verdict
    // notes, and at an earlier belief only for a job from before cupsd's
    // start.
    std::int64_t const created = answer.job.admission.created;
    if (answer.policy == kZVAuthenticatedOpPolicy) {
        answer.heldUnbelieved = notes.wasJobUnbelieved(cupsJobId, created);
        answer.believedBefore = (!answer.schedulerStarted || created < *answer.schedulerStarted) &&
                                notes.wasJobBelieved(cupsJobId, created);
    }
    ZVTrace tracer(true);
    auto const known = [](std::optional<std::int64_t> const& time) {
        return time ? std::to_wstring(*time) : std::wstring(L"(not known)");
    };
    tracer.log(L"cupsd started at ", known(answer.schedulerStarted), L", its destinations were written at ",
               known(answer.destinationsWritten), L", the destination's settings were seen under the cupsd of ",
               known(answer.settingsSeenSince),
               answer.heldUnbelieved   ? L"; the job was held as not believed before."
               : answer.believedBefore ? L"; the job was believed before."
                                       : L".");
    return answer;
}

void zvNoteJobVerdict(ZVRootNoteStore& notes, ZVJobDestination const& destination, ZVQueuePolicyAnswer const& answer,
                      ZVJobUserTrust trust, std::string_view user, unsigned long cupsJobId)
{
    bool const told = answer.job.reply == ZVPolicyReply::kPolicy;
    std::int64_t const created = answer.job.admission.created;
    bool noted = true;
    if (trust == ZVJobUserTrust::kAuthenticated && told)
        noted = notes.noteBelievedJob(cupsJobId, created);
    else if (trust == ZVJobUserTrust::kUnchecked && told &&
             zvCheckJobAdmission(destination, answer, user) != ZVJobAdmissionCheck::kBeforeStart)
        noted = notes.noteUnbelievedJob(cupsJobId, created);
    if (!noted) {
        ZVTrace tracer(true);
        tracer.log(L"The trust given to the job could not be noted in ", A2Wstring(notes.folder()), L".");
    }
    notes.sweep([](std::vector<unsigned long> const& ids) { return zvAskJobStatuses(ids, kJobStatusLimit); });
}

ZVJobUserTrust zvJobUserTrust(ZVJobDestination const& destination, ZVQueuePolicyAnswer const& answer,
                              std::string_view user)
{
    if (answer.policy == kZVAuthenticatedOpPolicy &&
        zvCheckJobAdmission(destination, answer, user) == ZVJobAdmissionCheck::kUnchanged)
        return ZVJobUserTrust::kAuthenticated;
    if (!ZVZarvelinOfficePrefs::zvGetTrustUnauthenticatedQueues())
        return ZVJobUserTrust::kUnchecked;
    ZVTrace tracer(true);
    tracer.log(L"cupsd did not authenticate the submitter under the destination's policy '", A2Wstring(answer.policy),
               L"' as it stands; TrustUnauthenticatedQueues believes the job's user.");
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
        return admissionLine(destination, answer, user, cupsJobId);
    return mendLine(where, destination.name, answer.policy, who);
}