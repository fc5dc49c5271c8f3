// Entry point of the login controller.
#include "AppDelegate.h"
#include "NSApplication.h"
#include "ZVAppKitBackend.h"
#include "ZVLoginControllerApp.h"
#include "ZVMallocArenas.h"
#include "ZVProgramOptions.h"
#include "ZVProgramTexts.h"
#include "zvCFStringUtils.h"

namespace {

constexpr char kProgram[] = "ZarvelinLoginController";

} // namespace

int main(int argc, char** argv)
{
    // Called first, before any other work in the program.
    zvLimitMallocArenas();
    std::string const usage =
        zvLoginCtrlText("ControllerUsage", "Usage: ZarvelinLoginController\n"
                                           "Asks the user of this desktop session for the login and account of each "
                                           "print\n"
                                           "job and answers the print backends. A print job starts it in the session "
                                           "when\n"
                                           "needed; its menu (Server Messages, Log Out, Quit) is in the desktop's "
                                           "status\n"
                                           "area. On a desktop without one the menu opens in a window instead, at the "
                                           "first\n"
                                           "start and whenever the program is started again (its desktop entry).\n"
                                           "It takes no options besides -h, --help.\n");
    // A value here means the arguments were fully handled, either by showing the usage for -h or
    // by refusing them, and it becomes the exit status; with no value, start-up goes on.
    if (std::optional<int> const status = zvAnswerProgramOptions(argc, argv, usage, zvArgumentRefusalLine))
        return *status;
    // Its prompts need a display: without one it says so and ends at once,
    // before it traces or takes a pipe port, rather than wait unseen.
    if (!zvAppKitBackendAvailable(zvNoDisplayLine(kProgram)))
        return 1;
    ZVLoginControllerApp& app = ZVLoginControllerApp::zvGetInstance();
    // A program started with no arguments at all has no argv[0], so nullptr is passed instead.
    int const result = app.zvInitUnixLoadPath(argc > 0 ? argv[0] : nullptr);
    if (result != 0) {
        NSLog("ZVLogingControllerApp.zvInitUnixLoadPath() failed. iErr = %d", result);
        // A non-zero result from set-up ends the program with that same value as its status.
        return result;
    }
    // The controller's own result becomes the process exit status.
    return zvRunLoginController(app);
}
