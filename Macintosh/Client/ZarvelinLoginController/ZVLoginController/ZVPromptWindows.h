#pragma once
// The application's window hand-off for its print jobs: every call runs on
// the main thread through the dialog launchers, waiting for it but for the
// cost preview and the alerts of a cause. The saved front application is
// touched on the main thread only.
#include "NSWorkspace.h"
#include "ZVPromptWindowsIf.h"

#include <memory>

class ZVPromptWindows final : public ZVPromptWindowsIf
{
public:
    int ExecModalDlg(ZVPrintJobDialogsIf* model) override;
    int ExecNonModalDlg(ZVPrintJobDialogsIf* model) override;
    int ExecDialogUpdate(ZVPrintJobDialogsIf* model) override;
    void WithdrawPrompt(std::uint32_t jobKey) override;
    void Alert(char const* title, char const* message) override;
    bool ConfirmAlert(char const* title, char const* message) override;
    void AlertCause(std::string const& cause, char const* title, char const* message) override;
    ZVScreenArea WorkArea() override;
    void BecomeFrontMostApp() override;
    bool AppEnding() override;
    void SaveFrontAppIfNotSelf() override;
    void RestoreFrontApp() override;

private:
    std::shared_ptr<NSRunningApplication> m_savedFrontApp;
};
