#pragma once
// The application's menu: the main menu, shown as the menu bar of the main
// window (identifier "ZVPrinterUtility"), whose buttons offer the same
// commands. Items and buttons "newPrinter", "newIPPrinter", "doPreferences"
// run the delegate's commands; "quit", or closing the window, ends the
// application. Over the buttons the window warns, as it is made: when
// root's notice stands that the shared-engine keys are ones every local
// user can know ("keysNoticeTitle", "keysNotice";
// ZVSharedEngineKeysNotice.h), and when destinations of the printing
// system do not authenticate who submits ("uncheckedNoticeTitle",
// "uncheckedNotice": the queue tool's command that mends each, four at
// most, else three and how many more). The menu is the application's while this
// object lives. Main thread.
#include "NSMenu.h"
#include "NSWindow.h"
#include "ZVPrinterSetup.h"

#include <memory>

class AppDelegate;

class ZVPrinterUtilityMenu : public NSWindowDelegate
{
public:
    static constexpr char const* kWindowName = "ZVPrinterUtility";

    // unchecked: the destinations that do not authenticate, asked of the
    // printing system by default.
    explicit ZVPrinterUtilityMenu(AppDelegate& delegate,
                                  ZVUncheckedDestinationsReader const& unchecked = zvUncheckedDestinations);
    ~ZVPrinterUtilityMenu() override;
    ZVPrinterUtilityMenu(ZVPrinterUtilityMenu const&) = delete;
    ZVPrinterUtilityMenu& operator=(ZVPrinterUtilityMenu const&) = delete;

    NSWindow& window() const { return *m_window; }
    NSMenu& menu() const { return *m_menu; }
    void windowWillClose(NSWindow&) override;

private:
    std::shared_ptr<NSWindow> m_window;
    std::shared_ptr<NSMenu> m_menu;
};
