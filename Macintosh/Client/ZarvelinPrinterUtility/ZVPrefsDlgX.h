#pragma once
// The window in which an administrator edits the shared preferences that
// the backends and the login controller read: prompt features, accounting
// server, the currency of amounts, workstation-name settings, login-cache
// options and the filter for printer-command jobs. Filled from the
// preferences file each time it is made; OK saves everything (asking for
// administrator rights when the product folder must be made; a save that
// fails keeps the window open) and asks the local routing daemon and the
// shared-engine service, when they run, to read the preferences again.
// Cancel writes nothing. A new object per run. Main thread only; saving
// and the reload requests block it.
//
// The interface choices are the machine's own interfaces (zvGetInterfaceNames);
// a stored name the machine lacks shows as "Other" with its text kept.
// The currency is an ISO 4217 code that the amounts' library knows, typed
// in any case, or none (amounts without a currency sign). While a value
// cannot be saved (no such currency, no DNS machine id where one names the
// workstation) Save is unavailable: the field shows an error mark that
// says why, and a line beside Save names its page.
#include "AppKit.h"
#include "ZVPrinterUtilityAppIf.h"

#include <memory>
#include <string>
#include <vector>

class ZVPrefsDlgX : public NSWindowController, public NSControlTextEditingDelegate
{
public:
    // The feature bits the boxes show; other bits are not kept.
    static constexpr int kFeatureBilling = 0x02;
    static constexpr int kFeatureLogin = 0x04;
    static constexpr int kFeatureCostPreview = 0x08;
    static constexpr int kFeatureRename = 0x10;
    static constexpr int kFeatureReleaseKey = 0x20;

    // application is not owned and outlives the dialog.
    explicit ZVPrefsDlgX(ZVPrinterUtilityAppIf& application);
    ~ZVPrefsDlgX() override;

    // Shows the window and runs it modally: 0 after OK saved, 1 after
    // Cancel (NSModalResponseAbort when the application ends).
    NSModalResponse doPrefsdalDlg();

    void buttonOK();
    void buttonCancel();
    void radioTebSysNameMode();
    void popupIPInterface();
    void checkPrompt4Login();
    void checkReleaseKey();
    void checkClientBilling();
    void checkCostPreview();
    void checkAllowDocRename();
    void buttonGenerateHostName();
    void controlTextDidChange(NSControl& control) override;

    void zvSetTEBSysNameControlsState();
    void zvSetIPInterfaceControlState();
    void zvSetLoginOptionsControlState();
    void zvSetOKButtonState();
    void zvNotif_TEB_2ReloadPrefs();
    // Traces the setup helper's line and says the service did not reload.
    void zvNotif_JQ_NotReloaded(std::string text);

    ZVPrinterUtilityAppIf* m_pNSApp;
    int m_iTEBSysNameMode = 3;

    // Outlets of the window resource.
    std::shared_ptr<NSButton> m_pbttnClientBillingChk;
    std::shared_ptr<NSButton> m_pbttnPrompt4LoginChk;
    std::shared_ptr<NSButton> m_pbttnCostPrevChk;
    std::shared_ptr<NSButton> m_pbttnAllowDocRenameChk;
    std::shared_ptr<NSButton> m_pbttnReleaseKeyChk;
    std::shared_ptr<NSTextField> p_txtYALServer;
    std::shared_ptr<NSTextField> m_ptxtCurrency;
    std::shared_ptr<NSMatrix> m_pmtrxTEBSysNameMode;
    std::shared_ptr<NSPopUpButton> m_ppbtnInterface;
    std::shared_ptr<NSTextField> m_ptxtInterfaceLabel;
    std::shared_ptr<NSTextField> m_ptxtInterfaceEdit;
    std::shared_ptr<NSButton> m_pbttnSkipLinkLocalAddrChk;
    std::shared_ptr<NSTextField> m_ptxtDNSHostnameEdit;
    std::shared_ptr<NSButton> m_pbttnRegWithDNSSvrChk;
    std::shared_ptr<NSButton> m_pbttnGenerateDNSHostname;
    std::shared_ptr<NSButton> m_pbttnCacheLoginChk;
    std::shared_ptr<NSButton> m_pbttnPrompt4PwdChk;
    std::shared_ptr<NSTextField> m_ptxtUserIDLabel;
    std::shared_ptr<NSTextField> m_ptxtUserIDLableLbl;
    std::shared_ptr<NSButton> m_pbttnIgnorePrintControlJobsChk;
    std::shared_ptr<NSButton> m_pbttnOK;
    std::shared_ptr<NSButton> m_pbttnCancel;
    // Beside Save: why it is unavailable, naming the page of the field at fault.
    std::shared_ptr<NSTextField> m_ptxtSaveHint;

protected:
    void windowDidLoad() override;

private:
    void zvLoadFeatures();
    void zvLoadSysNameConfig();
    void zvLoadLoginOptions();
    void zvConnectActions();
    NSInteger zvInterfaceItemOf(std::string const& name) const;
    NSInteger zvOtherInterfaceItem() const;
    void zvStoreSettings();
    bool zvSaveFiles(std::string& engineRefusal);
    void zvEndModal(NSModalResponse code);

    // The machine's interfaces, as the pop-up lists them after "None".
    std::vector<std::string> m_interfaceNames;
};
