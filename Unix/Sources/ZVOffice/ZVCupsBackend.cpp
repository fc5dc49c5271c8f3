#include "ZVCupsBackend.h"

#include "ZVBackendTrace.h"
#include "ZVCupsSignals.h"
#include "ZVPathRoot.h"
#include "ZVStringUtil.h"
#include "ZVTraceFunction.h"
#include "ZVZarvelinOfficePrefs.h"

#include <set>

namespace {

constexpr char kProgramName[] = "zvpmon";
constexpr char kDiscoveryMakeAndModel[] = "Unknown";
constexpr char kDiscoveryInfo[] = "Zarvelin Document Accounting";
constexpr char kControlJobNamesPath[] = "/Library/Application Support/Zarvelin/ZVControlJobNames.txt";

} // namespace

ZVCupsBackend::ZVCupsBackend(ZVCupsReporter const& reporter) : ZVConsoleApp(kProgramName), m_reporter(reporter) {}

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
    zvInstallCupsSignalHandlers();
    if (IsPrinterCommandJob())
        return result;
    return result = RunJob();
}

// Printers' own utilities send command jobs (supplies levels, status
// pages) through the queue; with IgnoreSuppliesLevelJob they are dropped
// before anybody is asked about them.
bool ZVCupsBackend::IsPrinterCommandJob() const
{
    if (!ZVZarvelinOfficePrefs::zvGetIgnoreSuppliesLevelJob())
        return false;
    ZVTraceFunction tracer(L"ZVCupsBackend::IsPrinterCommandJob", eFuncRetVoid, nullptr, true);
    zvTraceRecord(tracer, L"Need to check Printer Command print job.");
    std::set<std::wstring> names;
    bool loadedFromFile = false;
    ZVZarvelinOfficePrefs::zvGetGetControlJobNames(zvRootedPath(kControlJobNamesPath).c_str(), names,
                                                   loadedFromFile);
    zvTraceRecord(tracer, L"setCtrlJobNames.size() = ", names.size(), L" bLoadedFromFile = ",
                  loadedFromFile ? L"true" : L"false");
    if (names.count(m_wstrDocumentTitle) != 0) {
        zvTraceRecord(tracer, L"Ignoring Printer Command print job.");
        return true;
    }
    zvTraceRecord(tracer, L"Trying pattern match for command print job.");
    for (std::wstring const& name : names) {
        if (zvStartsWith(m_wstrDocumentTitle, name)) {
            zvTraceRecord(tracer, L"Matched by StartsWith - ignoring Printer Command print job.");
            return true;
        }
    }
    return false;
}

// The job flow behind the filter is not part of this build: a job that
// reaches it fails openly instead of being reported as printed.
long ZVCupsBackend::RunJob()
{
    m_reporter.Error("Job submission is not available in this build");
    return EndWithFailure();
}

long ZVCupsBackend::EndWithFailure()
{
    ZVTrace tracer(true);
    zvTraceRecord(tracer, L"ZVCupsBackend::Run returns : -1");
    m_reporter.Error("Unable to print job to printer");
    return -1;
}

void LookupLocalHostname(std::wstring& name)
{
    ZVTraceFunction tracer(L"LookupLocalHostname", eFuncRetVoid, nullptr, true);
    std::wstring systemName;
    ZVZarvelinOfficePrefs::zvGetTEBSystemName(systemName);
    if (systemName.empty())
        zvTraceRecord(tracer, L"ZVZarvelinOfficePrefs::GetTEBSystemName() failed.");
    else
        name = systemName;
    zvTraceRecord(tracer, L"strLocalHostName = '", name, L"'.");
}
