#pragma once
// The window that makes a queue printing straight to a printer's address,
// by raw TCP port or LPR queue, through the capture backend. Made on first
// use and reused: its fields keep what they held, and after a run that
// made a queue the printer name is selected for overwriting. An installer
// failure shows an alert and leaves the window open. Main thread only.
#include "AppKit.h"

#include <memory>
#include <string>

class ZVPrinterSetup;

class ZVNewIPPrinterDlgX : public NSWindowController, public NSControlTextEditingDelegate
{
public:
    // The two protocol choices, as the protocol matrix tags them.
    static constexpr NSInteger kProtocolLPRQueue = 0;
    static constexpr NSInteger kProtocolRawPort = 1;

    // setup is not owned and outlives the dialog.
    explicit ZVNewIPPrinterDlgX(ZVPrinterSetup& setup);
    ~ZVNewIPPrinterDlgX() override;

    // Shows the window and runs it modally: 0 once a queue was installed,
    // 1 after Cancel (NSModalResponseAbort when the application ends).
    NSModalResponse doNewIPPrinterModalDlg();

    void buttonOK();
    void buttonCancel();
    void buttonSelectPPD();
    void radioProtocol();
    void controlTextDidChange(NSControl& control) override;
    void zvAjustControlsState();
    void zvAjustPortQueueEditFocus();

    // The values bound to the fields.
    std::string m_pstrPrinterIP() const { return m_ptxtPrinterIP->stringValue(); }
    std::string m_pstrPrinterName() const { return m_ptxtPrinterName->stringValue(); }
    std::string m_pstrQueue() const { return m_ptxtQueueEdit->stringValue(); }
    NSInteger m_iProtocolSelected = kProtocolRawPort;
    bool m_bPrinterCreatedOK = false;

    // Outlets of the window resource.
    std::shared_ptr<NSTextField> m_ptxtPrinterIP;
    std::shared_ptr<NSMatrix> m_pmtrxProtocol;
    std::shared_ptr<NSTextField> m_ptxtPortLabel;
    std::shared_ptr<NSTextField> m_ptxtPortEdit;
    std::shared_ptr<NSTextField> m_ptxtQueueLabel;
    std::shared_ptr<NSTextField> m_ptxtQueueEdit;
    std::shared_ptr<NSTextField> m_ptxtPrinterName;
    std::shared_ptr<NSTextField> m_pstxtPPDPath;
    std::shared_ptr<NSButton> m_pbttnSelectPPD;
    std::shared_ptr<NSButton> m_pbttnOK;
    std::shared_ptr<NSButton> m_pbttnCancel;

protected:
    void windowDidLoad() override;

private:
    bool zvRequiredFieldsFilled() const;
    void zvEndModal(NSModalResponse code);

    ZVPrinterSetup& m_setup;
};
