// The CUPS arguments of the capture backend: argument count, device URI,
// title rules and the application name in the job options.
#include "ZVBackendCommandLine.h"
#include "ZVCupsBackend.h"
#include "ZVCupsSignals.h"
#include "ZVSchedulerQuestions.h"
#include "ZVStringConv.h"
#include "ZVTraceFunction.h"
#include "ZVZarvelinOfficePrefs.h"
#include "zvJobOptions.h"
#include "zvSecretMask.h"
#include "zvTextUtils.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>

namespace {

// A queue set up for another backend must not send its jobs on.
constexpr std::string_view kSchemePrefix = "zvpmon://";
constexpr unsigned long kHighestPort = 65535;
// The texts a hold-port-open field may hold: the set-up utility writes
// "false", older queues "0" or "1", the routing daemon's form is "Y" or "N".
constexpr std::string_view kHoldFlags[] = {"", "0", "1", "false", "true", "n", "y"};
constexpr std::wstring_view kSambaPrefix = L"smbprn.";
constexpr std::size_t kSambaTitleStart = 16; // the prefix, eight digits, a blank
constexpr std::wstring_view kUserTag = L"@user:";
constexpr wchar_t kUndecodable = 0xFFFD;
constexpr char kUserNotUTF8[] = "The job's user name is not valid UTF-8";
constexpr char kURINotParsed[] =
    "The device URI does not have the form zvpmon://address:port/printer/queue/manufacturer/model/hold-port-open";
constexpr char kPortOutOfRange[] = "The device URI's port is not a number from 1 to 65535";
constexpr char kHoldFlagUnknown[] = "The device URI's hold-port-open field is not one of 0, 1, false, true, N or Y";

// The device URI's parts after the port, each ended by a "/".
struct DecodedPart
{
    std::wstring ZVCupsBackend::*field;
    wchar_t const* name;
};

// A device URI with "user:password@" puts the password into the port and,
// when it holds "/", into the fields after it: the user name is the address.
std::size_t fieldsHoldingPassword(std::string_view uri)
{
    ZVURIPassword const password = zvFindURIPassword(uri);
    if (password.begin == std::string_view::npos)
        return 0;
    std::string_view const text = uri.substr(password.begin, password.end - password.begin);
    return 1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), '/'));
}

bool hasOurScheme(std::string_view uri)
{
    return uri.size() >= kSchemePrefix.size() &&
           zvCompareNoCase(uri.substr(0, kSchemePrefix.size()), kSchemePrefix) == 0;
}

// Empty (the raw default) or a port that the text begins with, as raw TCP
// reads it; 0 is what the set-up utility writes for an LPR queue, which
// does not use the port.
bool isUsablePort(std::wstring const& text, bool byQueue)
{
    if (text.empty())
        return true;
    auto const digitsEnd = std::find_if(text.begin(), text.end(), [](wchar_t c) { return c < L'0' || c > L'9'; });
    if (digitsEnd == text.begin())
        return false;
    unsigned long port = 0;
    for (auto digit = text.begin(); digit != digitsEnd && port <= kHighestPort; ++digit)
        port = port * 10 + static_cast<unsigned long>(*digit - L'0');
    return port <= kHighestPort && (port != 0 || byQueue);
}

bool isHoldFlag(std::wstring const& text)
{
    std::string const flag = W2Astring(text);
    return std::any_of(std::begin(kHoldFlags), std::end(kHoldFlags),
                       [&flag](std::string_view known) { return zvCompareNoCase(flag, known) == 0; });
}

bool isSambaDigit(wchar_t c)
{
    return c < 256 && std::isdigit(static_cast<unsigned char>(c)) != 0;
}

} // namespace

bool ZVCupsBackend::CheckCommandLineArgs(int argc, char** argv)
{
    bool result = false;
    ZVTraceFunction tracer(L"ZVCupsBackend::CheckCommandLineArgs", eFuncRetBoolAlpha, &result, true);
    if (argc == 1) {
        m_bDiscovery = true;
        return result = true;
    }
    if (argc != 6 && argc != 7) {
        m_reporter.Usage(AppName());
        return result;
    }
    if (!zvGetMacPrinterInfo(zvDeviceURI(argv[0]))) {
        tracer.log(L"Can't parse deviceURI in argvec[0] - exiting.");
        m_reporter.Error(kURINotParsed);
        return result;
    }
    // Before the policy question: a cancel must end its wait.
    zvInstallCupsSignalHandlers();
    TakeJobArguments(argc, argv);
    JudgeJobUser();
    ProcessDocumentTitle();
    // A byte that does not decode could make the name another user's. It
    // is this job's fault alone: Run cancels the job, the queue goes on.
    m_bUserUndecodable = m_wstrUserName.find(kUndecodable) != std::wstring::npos;
    if (m_bUserUndecodable) {
        tracer.log(L"User name is not valid UTF-8 - the job is cancelled.");
        m_reporter.Error(kUserNotUTF8);
    }
    tracer.log(L"document details (user='", m_wstrUserName, L"', title='", m_wstrDocumentTitle, L"', printer='",
               FieldForTrace(m_wsPrinterName, 1), L"', file='", m_wstrPrintFile, L"', spoolerid=", m_ulSpoolerJobId,
               L")");
    return result = CheckDeviceFields(tracer);
}

// The values of the fields that the daemon and the printer take as they are.
bool ZVCupsBackend::CheckDeviceFields(ZVTrace& tracer)
{
    if (!isUsablePort(m_wstrPrinterPort, !m_wstrQueueName.empty())) {
        tracer.log(L"Port is out of range - exiting.");
        m_reporter.Error(kPortOutOfRange);
        return false;
    }
    if (!isHoldFlag(m_wstrHoldPortOpen)) {
        tracer.log(L"HoldPortOpen is no flag - exiting.");
        m_reporter.Error(kHoldFlagUnknown);
        return false;
    }
    return true;
}

void ZVCupsBackend::TakeJobArguments(int argc, char** argv)
{
    ZVTraceFunction tracer(L"ZVCupsBackend::TakeJobArguments", eFuncRetVoid, nullptr, true);
    errno = 0;
    m_ulSpoolerJobId = std::strtoul(argv[1], nullptr, 10);
    if (m_ulSpoolerJobId == 0 || m_ulSpoolerJobId == ULONG_MAX) {
        tracer.log(L"Can't convert JobID in argvec[1] to ulong. errno=", errno, L" argvec[1]='", A2Wstring(argv[1]),
                   L"'.");
        m_ulSpoolerJobId = 0;
    }
    m_wstrUserName = A2Wstring(argv[2]);
    m_wstrDocumentTitle = A2Wstring(argv[3]);
    StripSambaPrefix();
    m_pszJobOptions = argv[5];
    m_wstrPrintFile = argc == 7 ? A2Wstring(argv[6]) : std::wstring();
}

// Samba names its print jobs "smbprn.<eight digits> <document>".
void ZVCupsBackend::StripSambaPrefix()
{
    std::wstring const& title = m_wstrDocumentTitle;
    if (title.size() < kSambaTitleStart || title.compare(0, kSambaPrefix.size(), kSambaPrefix) != 0 ||
        title[kSambaTitleStart - 1] != L' ')
        return;
    for (std::size_t i = kSambaPrefix.size(); i < kSambaTitleStart - 1; ++i) {
        if (!isSambaDigit(title[i]))
            return;
    }
    ZVTrace tracer(true);
    tracer.log(L"Stripping Samba prefix from document name");
    m_wstrDocumentTitle.erase(0, kSambaTitleStart);
}

bool ZVCupsBackend::zvGetMacPrinterInfo(char const* deviceURI)
{
    bool result = false;
    ZVTraceFunction tracer(L"ZVCupsBackend::zvGetMacPrinterInfo", eFuncRetBoolAlpha, &result, true);
    if (deviceURI == nullptr) {
        tracer.log(L"szDeviceURI is NULL - exiting.");
        return result;
    }
    tracer.log(L"szDeviceURI='", A2Wstring(zvMaskURIPasswords(deviceURI)), L"'.");
    std::string_view const uri(deviceURI);
    if (!hasOurScheme(uri)) {
        tracer.log(L"szDeviceURI does not begin with zvpmon:// - exiting.");
        return result;
    }
    std::string_view const rest = uri.substr(kSchemePrefix.size());
    if (rest.empty())
        tracer.log(L"szDeviceURI is too short.");
    if (rest.empty()) {
        tracer.log(L"strPrinterInfo is empty - exiting.");
        return result;
    }
    std::size_t slash = 0;
    if (!TakeAddressAndPort(tracer, rest, slash) || !TakeDecodedParts(tracer, rest, slash))
        return result;
    m_wstrHoldPortOpen = A2Wstring(std::string(rest.substr(slash + 1)));
    m_uriPasswordFields = fieldsHoldingPassword(uri);
    TraceDeviceFields(tracer);
    return result = true;
}

// "address:port/": slash is left at the "/" that ends the port.
bool ZVCupsBackend::TakeAddressAndPort(ZVTrace& tracer, std::string_view rest, std::size_t& slash)
{
    std::size_t const colon = rest.find(':');
    if (colon == std::string_view::npos) {
        tracer.log(L"Can't get Printer IP - exiting.");
        return false;
    }
    if (!zvUnescapeURIPart(std::string(rest.substr(0, colon)), m_wstrPrinterIPAddres)) {
        tracer.log(L"Can't unescape Printer IP - exiting.");
        return false;
    }
    slash = rest.find('/', colon + 1);
    if (slash == std::string_view::npos) {
        tracer.log(L"Can't get Port - exiting.");
        return false;
    }
    m_wstrPrinterPort = A2Wstring(std::string(rest.substr(colon + 1, slash - colon - 1)));
    return true;
}

// "printer/queue/manufacturer/model/" after the port: slash is left at the
// "/" that ends the model.
bool ZVCupsBackend::TakeDecodedParts(ZVTrace& tracer, std::string_view rest, std::size_t& slash)
{
    static constexpr DecodedPart kParts[] = {
        {&ZVCupsBackend::m_wsPrinterName, L"PrinterName"},
        {&ZVCupsBackend::m_wstrQueueName, L"QueueName"},
        {&ZVCupsBackend::m_wstrPrinterManufacturer, L"Manufacturer"},
        {&ZVCupsBackend::m_wstrPrinterModel, L"Model"},
    };
    for (DecodedPart const& part : kParts) {
        std::size_t const start = slash + 1;
        slash = rest.find('/', start);
        if (slash == std::string_view::npos) {
            tracer.log(L"Can't get ", part.name, L" - exiting.");
            return false;
        }
        if (!zvUnescapeURIPart(std::string(rest.substr(start, slash - start)), this->*part.field)) {
            tracer.log(L"Can't unescape ", part.name, L" - exiting.");
            return false;
        }
    }
    return true;
}

// A field that holds password bytes, as the trace shows it: what follows
// the password's "@" stays. fromPort: the field's place after the address.
std::wstring ZVCupsBackend::FieldForTrace(std::wstring const& field, std::size_t fromPort) const
{
    if (fromPort >= m_uriPasswordFields)
        return field;
    std::size_t const at = field.rfind(L'@');
    return at == std::wstring::npos ? L"***" : L"***" + field.substr(at);
}

void ZVCupsBackend::TraceDeviceFields(ZVTrace& tracer) const
{
    tracer.log(L"m_wsPrinterName='", FieldForTrace(m_wsPrinterName, 1), L"'.");
    tracer.log(L"m_wstrPrinterIPAddres='", m_wstrPrinterIPAddres, L"'.");
    tracer.log(L"m_wstrPrinterPort='", FieldForTrace(m_wstrPrinterPort, 0), L"'.");
    tracer.log(L"m_wstrQueueName='", FieldForTrace(m_wstrQueueName, 2), L"'.");
    tracer.log(L"m_wstrPrinterManufacturer='", FieldForTrace(m_wstrPrinterManufacturer, 3), L"'.");
    tracer.log(L"m_wstrPrinterModel='", FieldForTrace(m_wstrPrinterModel, 4), L"'.");
    tracer.log(L"m_wstrHoldPortOpen='", FieldForTrace(m_wstrHoldPortOpen, 5), L"'.");
}

void ZVCupsBackend::JudgeJobUser()
{
    m_destination = zvCurrentJobDestination();
    m_destinationPolicy = QueueOpPolicy(m_destination);
    // A cancelled job is not judged: nothing may be said of its title.
    bool const cancelled = m_destinationPolicy.reply == ZVPolicyReply::kCancelled;
    std::string const user = W2Astring(m_wstrUserName);
    m_userTrust = cancelled ? ZVJobUserTrust::kUnchecked : zvJobUserTrust(m_destination, m_destinationPolicy, user);
    if (cancelled)
        return;
    zvNoteJobVerdict(m_notes, m_destination, m_destinationPolicy, m_userTrust, user, m_ulSpoolerJobId);
    OpenDeliveredNote();
}

// The title is the submitter's own text: only root and the submitting
// services an administrator lists may speak for another user, and only
// where cupsd has checked who submitted. On a queue whose policy does not
// authenticate the submitter, cupsd takes any requesting-user-name, and
// "root" is as easy to claim as any other name.
bool ZVCupsBackend::MayNameTheUser() const
{
    // A held job's one line says why; a warning beside it would only blur it.
    if (m_userTrust == ZVJobUserTrust::kUnchecked)
        return false;
    if (!IsTitleUserSubmitter()) {
        IgnoreUserTag("only root and the submitters listed in TitleUserSubmitters may name the job's user");
        return false;
    }
    if (m_userTrust == ZVJobUserTrust::kAuthenticated)
        return true;
    ZVTraceFunction tracer(L"ZVCupsBackend::ProcessDocumentTitle", eFuncRetVoid, nullptr, true);
    tracer.log(L"cupsd did not authenticate CUPS user '", m_wstrUserName,
               L"' under the queue's settings as they stand: the title stays whole and the user stands.");
    IgnoreUserTag(UncheckedSubmitterText());
    return false;
}

std::string ZVCupsBackend::UncheckedSubmitterText() const
{
    std::string const& policy = m_destinationPolicy.policy;
    if (policy.empty())
        return "the queue's printer-op-policy could not be read";
    if (policy == kZVAuthenticatedOpPolicy)
        return "the job was accepted before the queue's settings last changed, or on another destination, so cupsd "
               "did not check who submitted it under the settings it has now";
    return "the queue's printer-op-policy is '" + policy + "', not '" + kZVAuthenticatedOpPolicy +
           "', so cupsd did not check who submitted the job";
}

bool ZVCupsBackend::IsTitleUserSubmitter() const
{
    std::string const submitter = W2Astring(m_wstrUserName);
    if (submitter == "root" || ZVZarvelinOfficePrefs::zvGetTitleUserSubmitters().contains(submitter))
        return true;
    ZVTraceFunction tracer(L"ZVCupsBackend::ProcessDocumentTitle", eFuncRetVoid, nullptr, true);
    tracer.log(L"CUPS user '", m_wstrUserName,
               L"' is not allowed to name the job's user: the title stays whole and the user stands.");
    return false;
}

void ZVCupsBackend::IgnoreUserTag(std::string_view reason) const
{
    std::string line = "@user: in the title is ignored and the job prints as '" + W2Astring(m_wstrUserName) + "': ";
    m_reporter.Warning(line.append(reason));
}

ZVQueuePolicyAnswer ZVCupsBackend::QueueOpPolicy(ZVJobDestination const& destination) const
{
    return zvAskDestinationPolicy(destination, m_reporter, m_ulSpoolerJobId, m_notes);
}

void ZVCupsBackend::ProcessDocumentTitle()
{
    std::wstring& title = m_wstrDocumentTitle;
    if (title.compare(0, kUserTag.size(), kUserTag) != 0 || !MayNameTheUser())
        return;
    std::size_t const blank = title.find(L' ');
    if (blank == std::wstring::npos) {
        m_wstrUserName = title.substr(kUserTag.size());
        title.clear();
    } else if (blank == kUserTag.size()) {
        title.erase(0, kUserTag.size());
    } else {
        m_wstrUserName = title.substr(kUserTag.size(), blank - kUserTag.size());
        title.erase(0, blank + 1);
    }
}

void ZVCupsBackend::zvParseAppleJobAttributes(CFStringRef& application)
{
    ::zvParseAppleJobAttributes(m_pszJobOptions, application);
}
