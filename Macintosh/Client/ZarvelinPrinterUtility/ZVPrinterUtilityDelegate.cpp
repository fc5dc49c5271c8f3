#include "ZVPrinterUtilityDelegate.h"

#include "ZVPrinterUtilityApp.h"
#include "ZVPrinterUtilityDialogsIf.h"
#include "ZVPrinterUtilityMenu.h"
#include "ZVTraceTerminator.h"
#include "ZVZarvelinOfficePrefs.h"

void AppDelegate::newPrinter()
{
    m_dialogs.doNewPrinterModalDlg();
}

void AppDelegate::newIPPrinter()
{
    m_dialogs.doNewIPPrinterModalDlg();
}

void AppDelegate::doPreferences()
{
    m_dialogs.doPrefsdalDlg();
}

void AppDelegate::applicationWillTerminate(NSApplication&)
{
    ZVTraceTerminator const terminator;
    m_dialogs.releaseDialogs();
    ZVZarvelinOfficePrefs::zvTerminate();
    m_app.zvTerminate();
}

int zvRunPrinterUtility(ZVPrinterUtilityApp& app, ZVPrinterUtilityDialogsIf& dialogs)
{
    std::unique_ptr<ZVAppKitBackend> backend = zvMakeAppKitBackend();
    if (backend == nullptr) {
        app.zvTerminate();
        return 1;
    }
    // The icon the package installs into the desktop's theme.
    backend->zvSetIconName("zarvelin-printer-utility");
    NSApplication application(std::move(backend));
    AppDelegate delegate(app, dialogs);
    application.setDelegate(&delegate);
    ZVPrinterUtilityMenu menu(delegate);
    menu.window().makeKeyAndOrderFront();
    application.run();
    return 0;
}
