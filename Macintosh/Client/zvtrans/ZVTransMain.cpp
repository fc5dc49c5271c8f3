// The program around the job: tracing, load path and signal handlers.
#include "ZVTransBackend.h"

#include "ZVBackendCommandLine.h"
#include "ZVCupsReporter.h"
#include "ZVCupsSignals.h"
#include "ZVFileUtil.h"
#include "ZVOpenSSLStart.h"
#include "ZVPipe_LoginDialogue.h"
#include "ZVProgramOptions.h"
#include "ZVTraceSwitch.h"
#include "ZVVersion.h"
#include "zvErrorLog.h"

#include <string>

namespace {

constexpr wchar_t kTraceFileName[] = L"ZVTransport.log";
// The CUPS backend folder the program is installed in (the build names it).
constexpr char kLoadPath[] = ZV_CUPS_BACKEND_DIR;

void zvFreeUnixLoadPath()
{
    zvFreeLoadPath();
}

// A copy that fails is the machine's want of memory, which no user can
// release a held job for: the queue's error policy decides.
int zvInitUnixLoadPath()
{
    if (!zvSetLoadPath(kLoadPath)) {
        zvErrorLog().LogPrintf("Can't duplicate kszZVBackendsPath.");
        return kTransExitFailed;
    }
    zvErrorLog().LogPrintf("g_lpszLoadPath='%s'", zvLoadPath());
    return 0;
}

} // namespace

int ZVTransMain(int argc, char** argv)
{
    if (zvIsHelpRequest(argc, argv))
        return zvWriteBackendHelp("zvtrans", "zvtrans://<server>/<printer>");
    // The job's token is the only use of OpenSSL here.
    zvStartOpenSSLLean();
    bool const tracing = zvStartTracingWhenFilePresent(kTraceFileName);
    {
        zvErrorLog log;
        log.LogDivider((std::string("zvtrans V") + kZVVersion + " started").c_str());
    }
    // Made first: it makes the status stream unbuffered.
    ZVCupsReporter const reporter;
    if (std::string const exposure = tracing ? zvTraceFileExposure(kTraceFileName) : std::string(); !exposure.empty())
        reporter.Warning(exposure);
    if (int const error = zvInitUnixLoadPath(); error != 0) {
        reporter.Error("zvtrans:main: zvInitUnixLoadPath failed. iErr = " + std::to_string(error) + ".");
        return error;
    }
    zvInstallCupsSignalHandlers();
    int const status = ZVTransBackend(reporter, zvPipeLoginDialogue()).Run(argc, argv);
    zvFreeUnixLoadPath();
    return status;
}
