// The printer set-up utility: start-up, then the application until the
// administrator quits.
#include "ZVPrinterUtilityApp.h"
#include "ZVPrinterUtilityDelegate.h"
#include "ZVPrinterUtilityDialogsIf.h"
#include "ZVProgramOptions.h"
#include "ZVTraceTerminator.h"

namespace {

constexpr char kUsage[] = "Usage: ZarvelinPrinterUtility\n"
                          "Adds print queues for the Zarvelin backends and edits the shared preferences.\n"
                          "It needs root and a display: start it from the desktop's menu, or with\n"
                          "'sudo ZarvelinPrinterUtility'. It takes no options besides -h, --help.\n";

} // namespace

int main(int argc, char** argv)
{
    if (std::optional<int> const status = zvAnswerProgramOptions(argc, argv, kUsage))
        return *status;
    ZVTraceTerminator const terminator;
    ZVPrinterUtilityApp& app = ZVPrinterUtilityApp::zvGetInstance();
    if (int const status = app.zvInit(argc > 0 ? argv[0] : nullptr); status != 0)
        return status;
    std::unique_ptr<ZVPrinterUtilityDialogsIf> const dialogs = zvMakePrinterUtilityDialogs(app);
    return zvRunPrinterUtility(app, *dialogs);
}
