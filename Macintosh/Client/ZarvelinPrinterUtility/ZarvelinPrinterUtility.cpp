// The printer set-up utility: start-up, then the application until the
// administrator quits.
#include "ZVAcceptAccountingCertificate.h"
#include "ZVAppKitBackend.h"
#include "ZVPrinterUtilityApp.h"
#include "ZVPrinterUtilityDelegate.h"
#include "ZVPrinterUtilityDialogsIf.h"
#include "ZVProgramOptions.h"
#include "ZVRootEnvironment.h"
#include "ZVTraceTerminator.h"

#include <cstdlib>
#include <iostream>

namespace {

constexpr char kUsage[] = "Usage: ZarvelinPrinterUtility\n"
                          "       ZarvelinPrinterUtility --accept-accounting-certificate SERVER[:PORT]\n"
                          "Adds print queues for the Zarvelin backends and edits the shared preferences.\n"
                          "It needs root and a display: start it from the desktop's menu, or with\n"
                          "'sudo ZarvelinPrinterUtility'. With --accept-accounting-certificate it takes\n"
                          "the certificate the accounting server shows now as the one every login\n"
                          "controller trusts for it, prints its SHA-256 fingerprint and ends.\n"
                          "It takes no other options besides -h, --help.\n";

// The utility is all windows: started from a terminal without a display
// (and without a back end asked for by name) nobody could see or close
// them, so it says why it ends instead of waiting unseen.
bool zvUtilityHasADisplay()
{
    char const* chosen = std::getenv("ZV_APPKIT_BACKEND");
    if ((chosen != nullptr && *chosen != '\0') || zvDefaultAppKitBackendName() == "gtk")
        return true;
    std::cerr << "ZarvelinPrinterUtility: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); start it in a "
                 "desktop session, from the menu or with sudo\n";
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    // Root's windows read nothing of the user who started them: not his
    // GTK settings, themes or modules, not his GL drivers.
    if (!zvKeepOnlyRootsEnvironment(argv)) {
        std::cerr << "ZarvelinPrinterUtility: cannot start again with root's own environment\n";
        return 1;
    }
    if (std::optional<int> const status = zvAnswerAcceptCertificate(argc, argv, std::cout, std::cerr))
        return *status;
    if (std::optional<int> const status = zvAnswerProgramOptions(argc, argv, kUsage))
        return *status;
    if (!zvUtilityHasADisplay())
        return 1;
    ZVTraceTerminator const terminator;
    ZVPrinterUtilityApp& app = ZVPrinterUtilityApp::zvGetInstance();
    if (int const status = app.zvInit(argc > 0 ? argv[0] : nullptr); status != 0)
        return status;
    std::unique_ptr<ZVPrinterUtilityDialogsIf> const dialogs = zvMakePrinterUtilityDialogs(app);
    return zvRunPrinterUtility(app, *dialogs);
}
