#pragma once
// The menu's dialogs as the application delegate opens them: each call
// runs one dialog modally and returns when it ends. The two queue dialogs
// are made on their first opening and kept, so that their fields keep what
// was typed; the preferences dialog is new on each opening. Main thread.
#include <memory>

class ZVPrinterUtilityApp;

class ZVPrinterUtilityDialogsIf
{
public:
    virtual ~ZVPrinterUtilityDialogsIf() = default;

    // A routing-server queue.
    virtual void doNewPrinterModalDlg() = 0;
    // A direct-IP queue.
    virtual void doNewIPPrinterModalDlg() = 0;
    virtual void doPrefsdalDlg() = 0;
    // The kept dialogs go; the application is ending.
    virtual void releaseDialogs() = 0;
};

// The program's dialogs, which ask app for the security environment before
// each server request.
std::unique_ptr<ZVPrinterUtilityDialogsIf> zvMakePrinterUtilityDialogs(ZVPrinterUtilityApp& app);
