/*
 * Sends the menu's three commands to the dialogs, raises the working window when the program is
 * started again, and releases everything at the end. zvRunPrinterUtility makes the back end,
 * claims the user's single instance, then wires this delegate and the menu window to the
 * application before running its loop.
 */
#include "ZVPrinterUtilityDelegate.h"

#include "ZVPrinterUtilityApp.h"
#include "ZVPrinterUtilityDialogsIf.h"
#include "ZVPrinterUtilityMenu.h"
#include "ZVProductFolder.h"
#include "ZVTraceTerminator.h"
#include "zvCFunctionTracer.h"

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
    // Made first so that it is destroyed last, when this scope ends, after the dialogs, the
    // product folder and the load path are released.
    ZVTraceTerminator const terminator;
    m_dialogs.releaseDialogs();
    ZVProductFolder::zvTerminate();
    m_app.zvTerminate();
}

bool AppDelegate::applicationShouldHandleReopen(NSApplication& application, bool)
{
    zvCFunctionTracer tracer("AppDelegate::applicationShouldHandleReopen", nullptr, zvCFunctionTracer::eZVRetNone);
    // An open modal dialog wins over the key window, so a second start shows the dialog in
    // progress rather than the menu under it.
    NSWindow* front = application.modalWindow();
    if (front == nullptr)
        front = application.keyWindow();
    if (front != nullptr) {
        tracer.TracePrintf("Started again: %s comes to the front.", front->identifier().c_str());
        front->makeKeyAndOrderFront();
    }
    application.activateIgnoringOtherApps(true);
    return true;
}

int zvRunPrinterUtility(ZVPrinterUtilityApp& app, ZVPrinterUtilityDialogsIf& dialogs)
{
    std::unique_ptr<ZVAppKitBackend> backend = zvMakeAppKitBackend();
    // Without a back end nothing can be shown: the load path is freed and the exit status is 1.
    if (backend == nullptr) {
        app.zvTerminate();
        return 1;
    }
    // The icon the package installs into the desktop's theme.
    backend->zvSetIconName("zarvelin-printer-utility");
    NSApplication application(std::move(backend));
    // Another instance of this user already runs: this one frees its load path and exits with 0.
    if (!application.zvClaimInstance(kZVPrinterUtilityId)) {
        app.zvTerminate();
        return 0;
    }
    // The delegate and the menu are locals, so they live exactly as long as application.run()
    // keeps the loop going.
    AppDelegate delegate(app, dialogs);
    application.setDelegate(&delegate);
    ZVPrinterUtilityMenu menu(delegate);
    menu.window().makeKeyAndOrderFront();
    application.run();
    return 0;
}
