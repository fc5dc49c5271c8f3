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
    // Releases the kept dialogs, the administrator rights and the load
    // path, and shuts the trace facility down.
    void applicationWillTerminate(NSApplication&) override;

private:
    ZVPrinterUtilityApp& m_app;
    ZVPrinterUtilityDialogsIf& m_dialogs;
};
