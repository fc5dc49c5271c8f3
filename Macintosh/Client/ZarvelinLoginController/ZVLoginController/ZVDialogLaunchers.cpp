/*
 * Moves dialogs that job threads ask for onto the main thread and keeps track of the ones that
 * stay open. Modal prompts and alerts run through performSelectorOnMainThread with waiting, so the
 * launcher object on the caller's stack carries the result back. Cost previews and cause alerts
 * are owned in function-static vectors and found through maps by job key or by cause; once one
 * closes, it is freed on a later turn of the loop. The job command queue pointer and the
 * front-application helpers are also kept here.
 */
#include "ZVDialogLaunchers.h"

#include "NSApplication.h"
#include "ZVNSUtils.h"
#include "ZVPopupDlg.h"
#include "zvErrorLog.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <vector>

namespace {

// Brings all of this application's windows forward even while another application is active.
constexpr unsigned long kActivateOptions = NSApplicationActivateAllWindows | NSApplicationActivateIgnoringOtherApps;

// Only atomic loads and stores touch it, so zvGetJobCommandQueue may be called from any thread.
std::atomic<ZVJobCommandQueueIf*> gJobCommandQueue{nullptr};

// The open modal prompts by job key (main thread).
std::map<std::uint32_t, ZVPopupDlg*> gModalPrompts;

// Open cost previews by job key (the first of a key stays registered) and
// the owners of every cost preview not yet freed.
std::map<std::uint32_t, ZVPopupDlg*> gmapJobKey2DialogPtr;
std::vector<std::unique_ptr<ZVPopupDlg>>& nonModalOwners()
{
    static std::vector<std::unique_ptr<ZVPopupDlg>> owners;
    return owners;
}

// Open alerts by their cause, and the owners of every such alert not yet
// freed.
std::map<std::string, NSAlert*> gmapCause2Alert;
std::vector<std::unique_ptr<NSAlert>>& causeAlertOwners()
{
    static std::vector<std::unique_ptr<NSAlert>> owners;
    return owners;
}

// A window that has closed is still inside its own close (or its button's
// action), so its owner frees it from a later turn of the loop.
template <typename T>
void freeLater(std::vector<std::unique_ptr<T>>& owners, T* window)
{
    // The owners vector is a function static, so the reference the queued call holds stays valid.
    // A window no longer in the vector is simply not found.
    performSelectorOnMainThread(
        [&owners, window] { std::erase_if(owners, [window](auto const& owner) { return owner.get() == window; }); },
        false);
}

void showCauseAlert(std::string const& cause, std::string const& title, std::string const& message)
{
    // One alert per cause: a second request while the first is open is only logged.
    if (gmapCause2Alert.contains(cause)) {
        zvErrorLog().LogPrintf("The alert of %s is open already: not shown again.", cause.c_str());
        return;
    }
    NSLog("zvNSAlert: '%s' '%s'", title.c_str(), message.c_str());
    zvBecomeFrontMostApp();
    auto& owners = causeAlertOwners();
    owners.push_back(zvNSMakeAlert(ZVAlertKind::kFailure, title, message));
    NSAlert* const alert = owners.back().get();
    // The completion below both removes this entry and frees the alert, so the cause can be shown
    // again afterwards.
    gmapCause2Alert.emplace(cause, alert);
    alert->zvBeginNonModal([cause, alert](NSModalResponse) {
        gmapCause2Alert.erase(cause);
        freeLater(causeAlertOwners(), alert);
    });
}

// One prompt hand-off: the model goes over, the result comes back.
class ZVPopupDlgLauncher
{
public:
    explicit ZVPopupDlgLauncher(ZVPrintJobDialogsIf* model) : m_pPrintJobDialog(model) {}

    // Asked here, on the main thread where withdrawals run too: one that
    // comes later finds the prompt registered, one that came earlier has
    // already made its job stop waiting.
    void zvShowModalDialog()
    {
        // A job that no longer waits gets -1 and no window is shown.
        if (!m_pPrintJobDialog->zvJobWaits()) {
            m_iErr = -1;
            return;
        }
        std::uint32_t const jobKey = m_pPrintJobDialog->zvGetJobKey();
        ZVPopupDlg dialog;
        // The dialog lives on this stack and is registered only while it runs, so
        // zvWithdrawModalDlg can reach it. A second prompt with the same key would overwrite this
        // entry.
        gModalPrompts[jobKey] = &dialog;
        m_iErr = static_cast<int>(dialog.zvRunModalDlg(*m_pPrintJobDialog));
        gModalPrompts.erase(jobKey);
    }
    void zvShowNonModalDialog()
    {
        auto dialog = std::make_unique<ZVPopupDlg>();
        m_iErr = dialog->zvRunNonModalDlg(*m_pPrintJobDialog);
        if (m_iErr == 0) {
            // emplace keeps the first entry of a key, so a later preview with the same key is
            // owned but zvFindNonModalDlg does not find it.
            gmapJobKey2DialogPtr.emplace(dialog->zvJobKey(), dialog.get());
            nonModalOwners().push_back(std::move(dialog));
        }
    }
    void zvUpdateDialog()
    {
        // With no preview open for the key, nothing happens and the result stays 0.
        if (ZVPopupDlg* const dialog = zvFindNonModalDlg(m_pPrintJobDialog->zvGetJobKey())) {
            dialog->zvUpdateDialog(*m_pPrintJobDialog);
        }
    }
    int zvGetErrorCode() const { return m_iErr; }

    // Runs show on the main thread and waits; -1 when that cannot happen.
    static int zvExec(ZVPrintJobDialogsIf* model, void (ZVPopupDlgLauncher::*show)())
    {
        if (model == nullptr) {
            return -1;
        }
        ZVPopupDlgLauncher launcher(model);
        // Waiting is required because the lambda captures the launcher that sits on this stack;
        // any non-zero return from the call gives -1.
        if (performSelectorOnMainThread([&launcher, show] { (launcher.*show)(); }, true) != 0) {
            return -1;
        }
        return launcher.zvGetErrorCode();
    }

private:
    ZVPrintJobDialogsIf* m_pPrintJobDialog;
    int m_iErr = 0;
};

enum
{
    kAlertPlain = 0,
    kAlertConfirm = 1
};

class ZVAlertLauncher
{
public:
    ZVAlertLauncher(int type, char const* title, char const* message) : eAlertType(type), szTitle(title), szMsg(message)
    {
    }

    void zvShowAlert()
    {
        if (eAlertType == kAlertConfirm) {
            iUserSelection = zvNSAlertConfirm(szTitle, szMsg);
            return;
        }
        zvBecomeFrontMostApp();
        zvNSAlert(szTitle, szMsg);
    }

    static int zvExecSelectorForAlert(int type, char const* title, char const* message)
    {
        ZVAlertLauncher launcher(type, title, message);
        if (performSelectorOnMainThread([&launcher] { launcher.zvShowAlert(); }, true) != 0) {
            // When the call cannot run, the result is 0, the same as no selection.
            return 0;
        }
        return launcher.iUserSelection;
    }

private:
    int eAlertType;
    char const* szTitle;
    char const* szMsg;
    int iUserSelection = 0;
};

bool isCurrentApplication(NSRunningApplication const& application)
{
    return application.processIdentifier() == NSRunningApplication::currentApplication()->processIdentifier();
}

} // namespace

int zvExecSelectorForModalDlg(ZVPrintJobDialogsIf* model)
{
    int const result = ZVPopupDlgLauncher::zvExec(model, &ZVPopupDlgLauncher::zvShowModalDialog);
    // Any negative result, from the launcher or from a prompt, comes out as -1.
    return result < 0 ? -1 : result;
}

void zvWithdrawModalDlg(std::uint32_t jobKey)
{
    // With no prompt registered for the key, nothing happens.
    auto const found = gModalPrompts.find(jobKey);
    if (found != gModalPrompts.end()) {
        found->second->zvWithdraw();
    }
}

int zvExecSelectorForNonModalDlg(ZVPrintJobDialogsIf* model)
{
    return ZVPopupDlgLauncher::zvExec(model, &ZVPopupDlgLauncher::zvShowNonModalDialog);
}

int zvExecSelectorForDialogUpdate(ZVPrintJobDialogsIf* model)
{
    return ZVPopupDlgLauncher::zvExec(model, &ZVPopupDlgLauncher::zvUpdateDialog);
}

void zvExecSelectorForAlert(char const* title, char const* message)
{
    ZVAlertLauncher::zvExecSelectorForAlert(kAlertPlain, title, message);
}

int zvExecSelectorForConfirmAlert(char const* title, char const* message)
{
    return ZVAlertLauncher::zvExecSelectorForAlert(kAlertConfirm, title, message);
}

void zvExecSelectorForCauseAlert(std::string cause, std::string title, std::string message)
{
    performSelectorOnMainThread([cause = std::move(cause), title = std::move(title),
                                 message = std::move(message)] { showCauseAlert(cause, title, message); },
                                false);
}

void zvSetJobCommandQueue(ZVJobCommandQueueIf* queue)
{
    gJobCommandQueue.store(queue);
}

ZVJobCommandQueueIf* zvGetJobCommandQueue()
{
    return gJobCommandQueue.load();
}

ZVPopupDlg* zvFindNonModalDlg(std::uint32_t jobKey)
{
    auto const found = gmapJobKey2DialogPtr.find(jobKey);
    return found == gmapJobKey2DialogPtr.end() ? nullptr : found->second;
}

void zvForgetNonModalDlg(ZVPopupDlg* dialog)
{
    // Removes every key that maps to this dialog, not only the first one found.
    std::erase_if(gmapJobKey2DialogPtr, [dialog](auto const& entry) { return entry.second == dialog; });
    freeLater(nonModalOwners(), dialog);
}

void zvCloseNonModalDlgs()
{
    std::vector<std::unique_ptr<ZVPopupDlg>> owners;
    // Swapping empties the registry first, so any freeLater that a close queues finds nothing; the
    // dialogs are freed with this local vector when the function returns.
    owners.swap(nonModalOwners());
    for (auto const& dialog : owners) {
        if (dialog->isWindowLoaded() && dialog->window()->isVisible()) {
            dialog->window()->close();
        }
    }
    gmapJobKey2DialogPtr.clear();
    // Each closes without an answer: its completion forgets its cause.
    std::vector<std::unique_ptr<NSAlert>> alerts;
    alerts.swap(causeAlertOwners());
    for (auto const& alert : alerts) {
        if (alert->window() != nullptr && alert->window()->isVisible()) {
            alert->window()->close();
        }
    }
}

void zvBecomeFrontMostApp()
{
    // Activates only when not already active, so an active application is left as it is.
    if (NSApp != nullptr && !NSApp->isActive()) {
        NSRunningApplication::currentApplication()->activateWithOptions(kActivateOptions);
    }
}

void zvGetFrontAppIfNotSelf_ReleaseCurrent(std::shared_ptr<NSRunningApplication>& saved)
{
    if (NSApp != nullptr && !NSApp->isActive()) {
        // The front application is saved only while this one is inactive; otherwise saved keeps
        // its old value.
        saved = NSWorkspace::sharedWorkspace().frontmostApplication();
    }
}

void zvMakeFrontMostApp_ReleaseAppObj(std::shared_ptr<NSRunningApplication>& saved)
{
    // Another process is reactivated only when one was saved; saved is cleared in every case.
    if (saved != nullptr && !isCurrentApplication(*saved)) {
        saved->activateWithOptions(kActivateOptions);
    }
    saved.reset();
}

void zvReleaseFrontMostAppObject(std::shared_ptr<NSRunningApplication>& saved)
{
    saved.reset();
}

void zvAppTerminate()
{
    // Before the application exists, this does nothing.
    if (NSApp != nullptr) {
        NSApp->terminate();
    }
}
