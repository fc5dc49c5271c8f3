#pragma once
// The application delegate: the menu's three commands and the end of the
// program. Main thread.
#include "NSApplication.h"

class ZVPrinterUtilityApp;
class ZVPrinterUtilityDialogsIf;

class AppDelegate : public NSApplicationDelegate
{
public:
    AppDelegate(ZVPrinterUtilityApp& app, ZVPrinterUtilityDialogsIf& dialogs) : m_app(app), m_dialogs(dialogs) {}

    void newPrinter();
    void newIPPrinter();
    void doPreferences();

    void applicationDidFinishLaunching(NSApplication&) override {}
    // The program was started again: the window the administrator works in
    // (an open dialog, else the menu window) comes to the front.
    bool applicationShouldHandleReopen(NSApplication& application, bool hasVisibleWindows) override;
    // Releases the kept dialogs, the administrator rights and the load
    // path, and shuts the trace facility down.
    void applicationWillTerminate(NSApplication&) override;

private:
    ZVPrinterUtilityApp& m_app;
    ZVPrinterUtilityDialogsIf& m_dialogs;
};

// The utility's name in the user's session: one instance per user, since
// two would overwrite each other's preferences.
inline constexpr char const* kZVPrinterUtilityId = "org.zarvelin.PrinterUtility";

// What the program runs after app's zvInit: the application on the back
// end zvMakeAppKitBackend chooses, this delegate and the menu window, until
// the application ends. A start while the user's instance runs raises that
// instance's window and ends at once. The exit status: 0, or 1 when there
// is no back end.
int zvRunPrinterUtility(ZVPrinterUtilityApp& app, ZVPrinterUtilityDialogsIf& dialogs);
