// The printer set-up utility: start-up, then the application until the
// administrator quits.
#include "ZVAcceptAccountingCertificate.h"
#include "ZVAppKitBackend.h"
#include "ZVInvokingUser.h"
#include "ZVPrinterUtilityApp.h"
#include "ZVPrinterUtilityDelegate.h"
#include "ZVPrinterUtilityDialogsIf.h"
#include "ZVPrivilegedStepFailure.h"
#include "ZVProgramOptions.h"
#include "ZVProgramTexts.h"
#include "ZVTraceTerminator.h"
#include "zvCFStringUtils.h"

#include <iostream>

namespace {

// The program's name, put in front of each error line written to standard error.
constexpr char kProgram[] = "ZarvelinPrinterUtility";

// The usage text is looked up under the key "UtilityUsage", and the English text here is its
// fallback. It is built on every start, because zvAnswerProgramOptions takes it as an argument
// before it knows whether help was asked for.
std::string usage()
{
    return zvSetupText("UtilityUsage", "Usage: ZarvelinPrinterUtility\n"
                                       "       ZarvelinPrinterUtility --accept-accounting-certificate SERVER[:PORT]\n"
                                       "                              [--fingerprint FINGERPRINT]\n"
                                       "Adds print queues for the Zarvelin backends and edits the shared preferences.\n"
                                       "Its windows need a display and run as the user who starts them: start it\n"
                                       "from the desktop's menu, or as yourself from a terminal of the desktop\n"
                                       "session. The steps that need root ask for an administrator's password\n"
                                       "(pkexec) when they come; a member of the group lpadmin adds and deletes\n"
                                       "queues without one. Started as root through sudo, it runs its windows as\n"
                                       "the user who invoked it (pkexec leaves it no display). With\n"
                                       "--accept-accounting-certificate it takes the certificate the accounting\n"
                                       "server shows now as the one every login controller trusts for it, prints\n"
                                       "its SHA-256 fingerprint and ends.\n"
                                       "With --fingerprint it takes only a certificate of that SHA-256 fingerprint\n"
                                       "(as the server's own console shows it, grouped or not).\n"
                                       "It takes no other options besides -h, --help.\n");
}

// Root never draws on a user's display: the windows run as the user who
// started the program, or not at all.
bool zvWindowsRunAsTheirUser(char** argv)
{
    // kNotRoot keeps the windows in this process. kNoUser means root with no invoking user to
    // switch to, so it explains how to start the program instead. kFailed, and any value outside
    // the enum, falls through to the generic "cannot start again" line. Both refusals return
    // false, and main then ends with status 1.
    switch (zvRunAsInvokingUser(argv)) {
    case ZVInvokingUserStep::kNotRoot:
        return true;
    case ZVInvokingUserStep::kNoUser:
        std::cerr << zvJoinedLine(kProgram, zvSetupText("Utility_NotAsRoot",
                                                        "its windows do not run as root; start it as yourself from the "
                                                        "desktop's menu or a terminal of your session (it asks for an "
                                                        "administrator's password when a step needs one)"))
                  << "\n";
        return false;
    case ZVInvokingUserStep::kFailed:
        break;
    }
    std::cerr << zvJoinedLine(kProgram,
                              zvSetupText("Utility_NotAsInvoker", "cannot start again as the user who invoked it"))
              << "\n";
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    // A status here means the certificate mode took the call and ends the program. It is checked
    // before the display check below, so it works from a terminal without windows.
    if (std::optional<int> const status =
            zvAnswerAcceptCertificate(argc, argv, std::cout, std::cerr, zvPrivilegedStepLine))
        return *status;
    // A status means the options were answered (help) or refused. An empty optional means a plain
    // start with no options.
    if (std::optional<int> const status = zvAnswerProgramOptions(argc, argv, usage(), zvArgumentRefusalLine))
        return *status;
    // The utility is all windows: started from a terminal without a display
    // (and without a back end asked for by name) nobody could see or close
    // them, so it says why it ends instead of waiting unseen.
    if (!zvAppKitBackendAvailable(zvNoDisplayLine(kProgram)) || !zvWindowsRunAsTheirUser(argv))
        return 1;
    // Held for the whole run: it is destroyed only after zvRunPrinterUtility returns or main
    // leaves early.
    ZVTraceTerminator const terminator;
    ZVPrinterUtilityApp& app = ZVPrinterUtilityApp::zvGetInstance();
    // With argc 0 there is no argv[0], so nullptr goes to zvInit. A nonzero status ends the
    // program before any dialog is made.
    if (int const status = app.zvInit(argc > 0 ? argv[0] : nullptr); status != 0)
        return status;
    // The dialogs are owned here, and declared after the app reference, so they live through the
    // whole run loop below.
    std::unique_ptr<ZVPrinterUtilityDialogsIf> const dialogs = zvMakePrinterUtilityDialogs(app);
    return zvRunPrinterUtility(app, *dialogs);
}
