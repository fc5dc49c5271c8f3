// The printer set-up utility: start-up, then the application until the
// administrator quits.
#include "ZVPrinterUtilityApp.h"
#include "ZVPrinterUtilityDelegate.h"
#include "ZVPrinterUtilityDialogsIf.h"
#include "ZVTraceTerminator.h"

int main(int argc, char** argv)
{
    ZVTraceTerminator const terminator;
    ZVPrinterUtilityApp& app = ZVPrinterUtilityApp::zvGetInstance();
    if (int const status = app.zvInit(argc > 0 ? argv[0] : nullptr); status != 0)
        return status;
    std::unique_ptr<ZVPrinterUtilityDialogsIf> const dialogs = zvMakePrinterUtilityDialogs(app);
    return zvRunPrinterUtility(app, *dialogs);
}
