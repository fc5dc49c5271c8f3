#pragma once
// The application's menu. The toolkit model has no menu bar, so the
// commands are the buttons of a small main window (identifier
// "ZVPrinterUtility"): "newPrinter", "newIPPrinter", "doPreferences" run
// the delegate's commands; "quit", or closing the window, ends the
// application. Main thread.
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
    void windowWillClose(NSWindow&) override;

private:
    std::shared_ptr<NSWindow> m_window;
};
