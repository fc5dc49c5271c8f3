#pragma once
// The login controller's application delegate: launch (language, start-up
// of the application object, the messages window's store, the status
// menu), shutdown in its order, and the two menu actions. Main thread only.
#include "NSApplication.h"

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
};

// The program after its load path is set: the application on the window
// back end that zvMakeAppKitBackend chooses, run until it terminates. 0, or
// 1 when the back end cannot be made.
int zvRunLoginController(ZVLoginControllerApp& app);
