#include "ZVCupsBackend.h"

#include "ZVPrinterCommandFilter.h"
#include "ZVStringConv.h"
#include "ZVTraceFunction.h"
#include "ZVZarvelinOfficePrefs.h"

namespace {

constexpr char kProgramName[] = "zvpmon";
constexpr char kDiscoveryMakeAndModel[] = "Unknown";
constexpr char kDiscoveryInfo[] = "Zarvelin Document Accounting";

} // namespace

ZVCupsBackend::ZVCupsBackend(ZVCupsReporter const& reporter, ZVPipe_LoginDialogueIf& loginDialogue)
    : ZVConsoleApp(kProgramName), m_reporter(reporter), m_loginDialogue(loginDialogue)
{
}

bool ZVCupsBackend::InitInstance()
{
    return true;
}

long ZVCupsBackend::ExitInstance()
{
    return 0;
}

void ZVCupsBackend::PrintUsage()
{
    ZVTraceFunction tracer(L"ZVCupsBackend::PrintUsage", eFuncRetVoid, nullptr, true);
}

long ZVCupsBackend::Run()
{
    long result = 0;
    ZVTraceFunction tracer(L"ZVCupsBackend::Run", eFuncRetLong, &result, true);
    if (m_bDiscovery) {
        m_reporter.Discovery(kProgramName, kDiscoveryMakeAndModel, kDiscoveryInfo);
        return result;
    }
    if (std::string const exposure = TraceExposure(); !exposure.empty())
        m_reporter.Warning(exposure);
    if (m_destinationPolicy.reply == ZVPolicyReply::kCancelled)
        return result = EndWithResult(JobEnd::kCancelled);
    if (m_bUserUndecodable)
        return result = kZVCupsExitCancelJob;
    if (DeliveredBefore())
        return result = EndDeliveredBefore();
    if (IsPrinterCommandJob())
        return result;
    if (m_userTrust == ZVJobUserTrust::kUnchecked)
        return result = HoldUncheckedUser();
    return result = RunJob();
}

// Neither printed as the user cupsd names nor cancelled: once the
// destination authenticates, the submitter prints again as who they are.
long ZVCupsBackend::HoldUncheckedUser()
{
    ZVTrace tracer(true);
    tracer.log(L"The destination's policy '", A2Wstring(m_destinationPolicy.policy), L"' does not vouch for user '",
               m_wstrUserName, L"': the job is held.");
    Fail(zvUncheckedUserLine(m_destination, m_destinationPolicy, W2Astring(m_wstrUserName), m_ulSpoolerJobId));
    return EndWithResult(JobEnd::kHeld);
}

bool ZVCupsBackend::IsPrinterCommandJob() const
{
    if (!ZVPrinterCommandFilter::Enabled())
        return false;
    ZVTraceFunction tracer(L"ZVCupsBackend::IsPrinterCommandJob", eFuncRetVoid, nullptr, true);
    auto const note = [&tracer](std::string const& text) { tracer.log(A2Wstring(text)); };
    return ZVPrinterCommandFilter::Matches(m_wstrDocumentTitle, note);
}

void LookupLocalHostname(std::wstring& name)
{
    ZVTraceFunction tracer(L"LookupLocalHostname", eFuncRetVoid, nullptr, true);
    std::wstring systemName;
    ZVZarvelinOfficePrefs::zvGetTEBSystemName(systemName);
    if (systemName.empty())
        tracer.log(L"ZVZarvelinOfficePrefs::GetTEBSystemName() failed.");
    else
        name = systemName;
    tracer.log(L"strLocalHostName = '", name, L"'.");
}
