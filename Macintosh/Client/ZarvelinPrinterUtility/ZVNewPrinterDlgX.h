#pragma once
// The window that makes a queue for a printer of a routing server: the
// user types the server's address, fetches its printer list, picks a
// printer and optionally a description file; OK installs the queue for the
// routing backend. Made on first use and reused, so its fields keep what
// they held. Server and installer failures show an alert and leave the
// window open. Main thread only; the server request blocks it.
#include "AppKit.h"
#include "CoreFoundation.h"
#include "ZVPrinterUtilityAppIf.h"

#include <memory>
#include <string>

class ZVPrinterSetup;

class ZVNewPrinterDlgX : public NSWindowController
{
public:
    // Neither is owned; both outlive the dialog.
    ZVNewPrinterDlgX(ZVPrinterUtilityAppIf& application, ZVPrinterSetup& setup);
    ~ZVNewPrinterDlgX() override;

    // Shows the window and runs it modally: 0 once a queue was installed,
    // 1 after Cancel (NSModalResponseAbort when the application ends).
    NSModalResponse doNewPrinterModalDlg();

    void buttonOK();
    void buttonCancel();
    void buttonGetPrinters();
    void buttonSelectPPD();

    // The typed routing-server address.
    std::string m_strVOKAddress() const;

    // Outlets of the window resource.
    ZVPrinterUtilityAppIf* m_pNSApp;
    std::shared_ptr<NSTextField> m_ptxtVOKAddress;
    std::shared_ptr<NSPopUpButton> m_pPopUpBttn_Printers;
    std::shared_ptr<NSTextField> m_pstxtPPDPath;
    std::shared_ptr<NSButton> m_pbttnGetPrinters;
    std::shared_ptr<NSButton> m_pbttnSelectPPD;
    std::shared_ptr<NSButton> m_pbttnOK;
    std::shared_ptr<NSButton> m_pbttnCancel;

protected:
    void windowDidLoad() override;

private:
    void zvFillPrinters(CFArrayRef printers);
    void zvEndModal(NSModalResponse code);

    ZVPrinterSetup& m_setup;
};
