// Entry point of the capture backend "zvpmon".
#include "ZVCupsBackend.h"
#include "ZVTraceTerminator.h"

namespace {

// The process's one application object, made before main runs.
ZVCupsBackend theApp;

// CUPS installs the program here; argv[0] is the device URI, not a path.
constexpr char kProgramPath[] = "/usr/libexec/cups/backend/zvpmon";

} // namespace

int main(int argc, char** argv, char** envp)
{
    ZVTraceTerminator const terminator;
    try {
        return ZVCupsReporter::ExitStatus(ZVConsoleApp::Main(argc, argv, envp, kProgramPath));
    } catch (...) {
        // Caught so that the terminator runs while the stack unwinds.
        return ZVCupsReporter::ExitStatus(-1);
    }
}
