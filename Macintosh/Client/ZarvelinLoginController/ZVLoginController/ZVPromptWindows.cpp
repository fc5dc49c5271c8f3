#include "ZVPromptWindows.h"

#include "NSApplication.h"
#include "ZVDialogLaunchers.h"
#include "ZVSignalWait.h"

int ZVPromptWindows::ExecModalDlg(ZVPrintJobDialogsIf* model)
{
    return zvExecSelectorForModalDlg(model);
}

int ZVPromptWindows::ExecNonModalDlg(ZVPrintJobDialogsIf* model)
{
    return zvExecSelectorForNonModalDlg(model);
}

int ZVPromptWindows::ExecDialogUpdate(ZVPrintJobDialogsIf* model)
{
    return zvExecSelectorForDialogUpdate(model);
}

// Not waited for: the pipe thread that calls needs nothing back, and the
// main thread may be busy a while with the very prompt's sign-in.
void ZVPromptWindows::WithdrawPrompt(std::uint32_t jobKey)
{
    performSelectorOnMainThread([jobKey] { zvWithdrawModalDlg(jobKey); }, false);
}

void ZVPromptWindows::Alert(char const* title, char const* message)
{
    zvExecSelectorForAlert(title, message);
}

bool ZVPromptWindows::ConfirmAlert(char const* title, char const* message)
{
    return zvExecSelectorForConfirmAlert(title, message) == 1;
}

void ZVPromptWindows::AlertCause(std::string const& cause, char const* title, char const* message)
{
    zvExecSelectorForCauseAlert(cause, title, message);
}

// The front-application helpers belong to the main thread, and the job
// manager calls these from its own.
ZVScreenArea ZVPromptWindows::WorkArea()
{
    ZVScreenArea area;
    performSelectorOnMainThread(
        [&area] {
            NSRect const free = NSApp->zvBackend().zvWorkArea();
            area = ZVScreenArea{static_cast<int>(free.size.width), static_cast<int>(free.size.height)};
        },
        true);
    return area;
}

void ZVPromptWindows::BecomeFrontMostApp()
{
    performSelectorOnMainThread([] { zvBecomeFrontMostApp(); }, true);
}

// The SIGTERM's mark comes first: the quit it asks for follows on the
// watcher's thread, and a server call the mark cut short may end a job's
// set-up before that.
bool ZVPromptWindows::AppEnding()
{
    return zvSignalWakeMarked() || (NSApp != nullptr && NSApp->zvIsTerminating());
}

void ZVPromptWindows::SaveFrontAppIfNotSelf()
{
    performSelectorOnMainThread([this] { zvGetFrontAppIfNotSelf_ReleaseCurrent(m_savedFrontApp); }, true);
}

void ZVPromptWindows::RestoreFrontApp()
{
    performSelectorOnMainThread([this] { zvMakeFrontMostApp_ReleaseAppObj(m_savedFrontApp); }, true);
}
