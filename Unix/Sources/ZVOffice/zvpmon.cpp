// Entry point of the capture backend "zvpmon".
#include "ZVBackendCommandLine.h"
#include "ZVCupsBackend.h"
#include "ZVProgramOptions.h"
#include "ZVTraceTerminator.h"

namespace {

// The process's one application object, made before main runs.
ZVCupsBackend theApp;

// The CUPS backend folder the program is installed in (the build names it);
// argv[0] is the device URI, not a path.
constexpr char kProgramPath[] = ZV_CUPS_BACKEND_DIR "/zvpmon";

} // namespace

int main(int argc, char** argv, char** envp)
{
    if (zvIsHelpRequest(argc, argv))
        return zvWriteBackendHelp("zvpmon",
                                  "zvpmon://<address>:<port>/<printer>/<queue>/<make>/<model>/<hold-port-open>");
    ZVTraceTerminator const terminator;
    try {
        return ZVCupsReporter::ExitStatus(ZVConsoleApp::Main(argc, argv, envp, kProgramPath));
    } catch (...) {
        // Caught so that the terminator runs while the stack unwinds.
        return kZVCupsExitFailed;
    }
}
