#pragma once
// The application's menu: the main menu, shown as the menu bar of the main
// window (identifier "ZVPrinterUtility"), whose buttons offer the same
// commands. Items and buttons "newPrinter", "newIPPrinter", "doPreferences"
// run the delegate's commands; "quit", or closing the window, ends the
// application. Over the buttons the window warns ("keysNoticeTitle",
// "keysNotice") when, as it is made, root's notice stands that the
// shared-engine keys are ones every local user can know
// (ZVSharedEngineKeysNotice.h). The menu is the application's while this
// object lives. Main thread.
#include "NSMenu.h"
#include "NSWindow.h"

#include <memory>

class AppDelegate;

class ZVPrinterUtilityMenu : public NSWindowDelegate
{
public:
    static constexpr char const* kWindowName = "ZVPrinterUtility";

    explicit ZVPrinterUtilityMenu(AppDelegate& delegate);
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
