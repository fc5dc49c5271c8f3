#pragma once
// The menu's dialogs: the two queue dialogs made on their first opening
// and kept (their fields keep what was typed), a new preferences dialog on
// each opening. Main thread.
#include "ZVPrinterUtilityAppIf.h"
#include "ZVPrinterUtilityDialogsIf.h"

#include <memory>

class ZVNewIPPrinterDlgX;
class ZVNewPrinterDlgX;
class ZVPrinterSetup;

class ZVPrinterUtilityDialogs final : public ZVPrinterUtilityDialogsIf
{
public:
    // setup is not owned and outlives the dialogs.
    ZVPrinterUtilityDialogs(std::shared_ptr<ZVPrinterUtilityAppIf> app, ZVPrinterSetup& setup);
    ~ZVPrinterUtilityDialogs() override;

    void doNewPrinterModalDlg() override;
    void doNewIPPrinterModalDlg() override;
    void doPrefsdalDlg() override;
    void releaseDialogs() override;

private:
    std::shared_ptr<ZVPrinterUtilityAppIf> m_app;
    ZVPrinterSetup& m_setup;
    std::unique_ptr<ZVNewPrinterDlgX> m_newPrinter;
    std::unique_ptr<ZVNewIPPrinterDlgX> m_newIPPrinter;
};
