#pragma once
// The login controller's application delegate: launch (language, start-up
// of the application object, the messages window's store, the status
// menu), shutdown in its order, and the two menu actions. Main thread only.
//
// The status menu's items are also a small window (ZVMenuWindow) that a
// second start of the program opens in the running one: the way to them on
// a desktop that shows no status item.
#include "NSApplication.h"
#include "ZVMenuWindow.h"

#include <memory>

class ZVLoginControllerApp;
class ZVPromptWindowsIf;

// The actions of the application's menu.
enum class ZVMenuAction
{
    kServerMessages,
    kLogout,
};

class AppDelegate : public NSApplicationDelegate
{
public:
    // windows: the prompt windows' hand-off the jobs use; both outlive the
    // delegate.
    AppDelegate(ZVLoginControllerApp& app, ZVPromptWindowsIf& windows);

    void applicationDidFinishLaunching(NSApplication& application) override;
    void applicationWillTerminate(NSApplication& application) override;
    // Opens the menu window (the program was started again).
    bool applicationShouldHandleReopen(NSApplication& application, bool hasVisibleWindows) override;
    // Traces whether the status item shows; the first time it does not
    // (a desktop without a status area), the menu window opens, since
    // nothing else would show that the program runs.
    void zvStatusItemDidChange(NSApplication& application, bool shown) override;

    // Shows the server messages.
    void menuItemServerMessages();
    // Forgets the last verified login.
    void menuItemLogout();
    // Logout only while a login is remembered; every other item always.
    bool validateMenuItem(ZVMenuAction action) const;
    // The controller has no window of its own, so its menu is the status
    // item's: the server messages, "Logout" and Quit.
    std::shared_ptr<NSMenu> makeStatusMenu();

private:
    ZVLoginControllerApp& m_app;
    ZVPromptWindowsIf& m_windows;
    std::unique_ptr<ZVMenuWindow> m_menuWindow;
    bool m_menuOffered = false;
};

// The controller's name on the session bus, which makes it one instance a
// session (the desktop entry's name, too).
inline constexpr char const* kZVLoginControllerId = "org.zarvelin.LoginController";

// The program after its load path is set: the application on the window
// back end that zvMakeAppKitBackend chooses, run until it terminates. 0, or
// 1 when the back end cannot be made. When the session already has a
// controller, that one is told to open its menu window and this start
// returns 0 without starting anything.
int zvRunLoginController(ZVLoginControllerApp& app);
