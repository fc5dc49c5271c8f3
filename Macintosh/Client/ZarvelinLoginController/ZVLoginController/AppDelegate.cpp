/*
 * Starts and stops the login controller around the application object and builds the status menu
 * that both the status item and the reopen window show. applicationDidFinishLaunching starts the
 * application with the preferred language, or English when none is named, then connects the job
 * command queue, the messages launcher and the status menu. applicationWillTerminate first drops
 * the menu and window whose items call back into this delegate, then clears the queue and runs
 * each teardown step so that a throwing step does not skip the later ones. zvRunLoginController
 * makes the back end, claims the single instance and runs the loop with the delegate living in its
 * frame.
 */
#include "AppDelegate.h"

#include "ZVAppLanguage.h"
#include "ZVDialogLaunchers.h"
#include "ZVLoginControllerApp.h"
#include "ZVMessageDlg.h"
#include "ZVPrintJob.h"
#include "ZVPrintJobManager.h"
#include "ZVProductFolder.h"
#include "ZVPromptWindows.h"
#include "ZVTraceTerminator.h"
#include "zvCFStringUtils.h"
#include "zvCFunctionTracer.h"
#include "zvErrorLog.h"

#include <exception>

namespace {

constexpr char kFallbackLanguage[] = "EN";

// One shutdown step; a failure is logged and the next step still runs.
template <typename Step>
void shutdownStep(char const* name, Step step)
{
    // Nothing escapes: a std::exception is logged with its what(), anything else by name only, so
    // the caller's next step always runs.
    try {
        step();
    } catch (std::exception const& e) {
        NSLog("applicationWillTerminate: %s failed: %s", name, e.what());
    } catch (...) {
        NSLog("applicationWillTerminate: %s failed.", name);
    }
}

} // namespace

AppDelegate::AppDelegate(ZVLoginControllerApp& app, ZVPromptWindowsIf& windows) : m_app(app), m_windows(windows) {}

void AppDelegate::applicationDidFinishLaunching(NSApplication&)
{
    ZVLoginControllerHooks hooks;
    hooks.windows = &m_windows;
    hooks.showMessages = zvExecSelectorForMsgDlg;
    hooks.terminate = zvAppTerminate;
    std::string const preferred = zvPreferredLocalization();
    // An empty preference passes "EN" to zvInit. The hooks are moved, so they must not be read
    // after this call.
    int const result = m_app.zvInit(preferred.empty() ? kFallbackLanguage : preferred, std::move(hooks));
    // No language named (none set, or C or POSIX): English is what such a
    // session reads, so this is a note for the trace, which zvInit started.
    if (preferred.empty())
        zvErrorLog().LogPrintf("applicationDidFinishLaunching: can't detect app language; %s taken.",
                               kFallbackLanguage);
    // A failed zvInit is only logged: launch goes on and the queue, the launcher and the menu are
    // still set up.
    if (result != 0)
        NSLog("applicationDidFinishLaunching: ZVLogingControllerApp.zvInit() failed. iErr = %d", result);
    // The cost previews' accept and cancel buttons post to the manager.
    zvSetJobCommandQueue(ZVPrintJobManager::Instance());
    ZVMessageDlgLauncher::zvInit(&m_app.zvGetMessageClient());
    // The menu's items capture this delegate, which is why termination removes the menu before
    // anything else.
    NSApp->zvSetStatusMenu(makeStatusMenu());
}

void AppDelegate::applicationWillTerminate(NSApplication&)
{
    // Tracing ends last, whatever the steps before did.
    ZVTraceTerminator const terminator;
    // Their items act on this delegate, which goes before the application.
    NSApp->zvSetStatusMenu(nullptr);
    // The menu window holds its own menu, whose items also capture this delegate.
    m_menuWindow.reset();
    // Cleared before the teardown steps, so the cost previews' buttons have no manager to post to
    // from here on.
    zvSetJobCommandQueue(nullptr);
    // The steps run in this order, with the application object last.
    shutdownStep("ZVMessageDlgLauncher::zvTerminate", [] { ZVMessageDlgLauncher::zvTerminate(); });
    shutdownStep("ZVProductFolder::zvTerminate", [] { ZVProductFolder::zvTerminate(); });
    shutdownStep("ZVLoginControllerApp::zvTerminate", [this] { m_app.zvTerminate(); });
}

bool AppDelegate::applicationShouldHandleReopen(NSApplication&, bool)
{
    // Made once and then reused, so a later reopen only shows the same window again.
    if (m_menuWindow == nullptr)
        m_menuWindow = std::make_unique<ZVMenuWindow>(makeStatusMenu());
    m_menuWindow->show();
    return true;
}

void AppDelegate::zvStatusItemDidChange(NSApplication& application, bool shown)
{
    zvCFunctionTracer tracer("AppDelegate::zvStatusItemDidChange", nullptr, zvCFunctionTracer::eZVRetNone);
    tracer.Trace(shown ? "Status item shown in the desktop's status area."
                       : "No status item on this desktop: the menu opens in a window now and whenever the program "
                         "is started again (its desktop entry).",
                 false);
    // m_menuOffered makes the automatic opening happen once per run. For example, false opens the
    // window; then true, then false again only writes the trace.
    if (shown || m_menuOffered)
        return;
    m_menuOffered = true;
    // Goes through the reopen path, so a window already made is shown rather than a second one.
    applicationShouldHandleReopen(application, false);
}

void AppDelegate::menuItemServerMessages()
{
    zvExecSelectorForMsgDlg();
}

void AppDelegate::menuItemLogout()
{
    ZVPrintJob::Logout();
}

bool AppDelegate::validateMenuItem(ZVMenuAction action) const
{
    // Only Logout depends on the login state; any other action returns true.
    return action != ZVMenuAction::kLogout || ZVPrintJob::zvIsLoggedIn();
}

// Each call builds a new menu, so the status item and the menu window hold separate menus with the
// same items.
std::shared_ptr<NSMenu> AppDelegate::makeStatusMenu()
{
    auto menu = std::make_shared<NSMenu>(zvLoginCtrlText("Controller_Title", "Zarvelin Login Controller"));
    menu->addItem(std::make_shared<NSMenuItem>(
        zvLoginCtrlText("Menu_Messages", "Server Messages"), [this] { menuItemServerMessages(); },
        "menuItemServerMessages"));
    auto logout = std::make_shared<NSMenuItem>(
        zvLoginCtrlText("Menu_Logout", "Log Out"), [this] { menuItemLogout(); }, "menuItemLogout");
    logout->setValidation([this] { return validateMenuItem(ZVMenuAction::kLogout); });
    menu->addItem(logout);
    menu->addItem(std::make_shared<NSMenuItem>(
        zvLoginCtrlText("Menu_Quit", "Quit"), [] { NSApp->terminate(); }, "terminate"));
    return menu;
}

int zvRunLoginController(ZVLoginControllerApp& app)
{
    std::unique_ptr<ZVAppKitBackend> backend = zvMakeAppKitBackend();
    // Without a back end the program ends with 1 before any application exists.
    if (backend == nullptr)
        return 1;
    // The theme's printer icon, as its desktop entry shows it.
    backend->zvSetIconName("printer");
    NSApplication application(std::move(backend));
    // A false claim returns 0 without running the loop or making the delegate.
    if (!application.zvClaimInstance(kZVLoginControllerId))
        return 0;
    // The windows and the delegate live in this frame until run() returns; the application
    // receives only a pointer to the delegate.
    ZVPromptWindows windows;
    AppDelegate delegate(app, windows);
    application.setDelegate(&delegate);
    application.run();
    return 0;
}
