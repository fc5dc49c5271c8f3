/*
 * Builds the preferences window in code, fills it from the shared preferences file, and saves
 * edits back through the setup helper. The builder registered for the resource creates every
 * control and hands each outlet to the dialog. windowDidLoad then reads the file, wires the
 * actions and loads the controls. Each action enforces the exclusions between feature boxes,
 * updates which controls are enabled, and re-runs zvSetOKButtonState. OK copies the controls into
 * ZVZarvelinOfficePrefs and has the setup helper write the files. It then asks the running routing
 * daemon to reload and, when a service did not reload, shows a notice rather than a failure.
 */
#include "ZVPrefsDlgX.h"

#include "ZVAdministeredPrefs.h"
#include "ZVMoneyText.h"
#include "ZVNSUtils.h"
#include "ZVPipe_PeerCheck.h"
#include "ZVPrinterSetup.h"
#include "ZVPrivilegedStepFailure.h"
#include "ZVProductFolder.h"
#include "ZVProtocol_VOK.h"
#include "ZVRoomForTexts.h"
#include "ZVSetupDlgUtils.h"
#include "ZVSetupHelperClient.h"
#include "ZVStringConv.h"
#include "ZVVOKConfigFiles.h"
#include "ZVZarvelinOfficePrefs.h"
#include "zvCFRef.h"
#include "zvCFStringUtils.h"
#include "zvCFunctionTracer.h"
#include "zvNetUtils.h"

#include <algorithm>

namespace {

// The same name serves as the key of the registered builder, the controller's resource and the
// window's name.
constexpr char const* kPrefsDlgXResource = "ZVPrefsDlgX";
// The pop-up lists "None" at index 0, then the interfaces, then "Other"; with en0 and en1 that is
// 0, 1, 2 and "Other" at 3.
constexpr NSInteger kNoInterfaceItem = 0;
// Tags of the workstation-name radio cells and the stored values of iSysNameMode; any value other
// than 1 or 2 is treated as the DNS mode.
constexpr int kModeInterface = 1;
constexpr int kModeLocalHostName = 2;
constexpr int kModeDNSMachineID = 3;

// The window's size: three pages under tabs keep it low enough for a
// laptop screen at large text, where one page of all controls was not.
constexpr CGFloat kPrefsWidth = 520;
// With the tabs starting 56 points up, the Save hint and buttons below them fit: the hint spans y
// 8 to 52.
constexpr CGFloat kPrefsPageHeight = 200;
constexpr CGFloat kPrefsTabsBottom = 56;

// Used both for the tab title and in the Save hint, so the hint names the page exactly as its tab
// shows it.
std::string promptsPageName()
{
    return zvSetupText("Prefs_TabPrompts", "Prompts");
}

std::string workstationPageName()
{
    return zvSetupText("Prefs_TabWorkstation", "Workstation");
}

// Coordinates count from the page's lower left; the top row at y 170 sits under the 200-point page
// height.
void buildFeatureBoxes(ZVPrefsDlgX& d, NSView& page)
{
    zvAddLabel(page, "featuresLabel", NSMakeRect(10, 170, 200, 20), zvSetupText("Prefs_Features", "Prompt features:"));
    d.m_pbttnClientBillingChk =
        zvAddCheckBox(page, "billing", NSMakeRect(30, 144, 220, 22), zvSetupText("Prefs_Billing", "Billing codes"));
    d.m_pbttnPrompt4LoginChk =
        zvAddCheckBox(page, "login", NSMakeRect(30, 118, 220, 22), zvSetupText("Prefs_Login", "Login prompt"));
    d.m_pbttnCostPrevChk = zvAddCheckBox(page, "costPreview", NSMakeRect(30, 92, 220, 22),
                                         zvSetupText("Prefs_CostPreview", "Cost preview"));
    d.m_pbttnAllowDocRenameChk = zvAddCheckBox(page, "rename", NSMakeRect(270, 144, 220, 22),
                                               zvSetupText("Prefs_Rename", "Allow document rename"));
    d.m_pbttnReleaseKeyChk = zvAddCheckBox(page, "releaseKey", NSMakeRect(270, 118, 220, 22),
                                           zvSetupText("Prefs_ReleaseKey", "Release key"));
    zvAddLabel(page, "yalLabel", NSMakeRect(10, 52, 150, 20),
               zvSetupText("Prefs_AccountingServer", "Accounting server:"));
    d.p_txtYALServer = zvAddView<NSTextField>(page, "yalServer", NSMakeRect(165, 50, 325, 24));
    zvAddLabel(page, "currencyLabel", NSMakeRect(10, 18, 150, 20), zvSetupText("Prefs_Currency", "Currency code:"));
    d.m_ptxtCurrency = zvAddView<NSTextField>(page, "currency", NSMakeRect(165, 16, 80, 24));
}

// Each cell's tag is the mode value that radioTebSysNameMode reads back.
void buildSysNameControls(ZVPrefsDlgX& d, NSView& page)
{
    zvAddLabel(page, "sysNameLabel", NSMakeRect(10, 170, 200, 20), zvSetupText("Prefs_SysName", "Workstation name:"));
    std::vector<NSButtonCell> cells = {{zvSetupText("Prefs_ModeIP", "IP address"), kModeInterface, true},
                                       {zvSetupText("Prefs_ModeHost", "Local host name"), kModeLocalHostName, true},
                                       {zvSetupText("Prefs_ModeDNS", "DNS machine ID"), kModeDNSMachineID, true}};
    d.m_pmtrxTEBSysNameMode = zvAddView<NSMatrix>(page, "sysNameMode", NSMakeRect(30, 94, 200, 72), std::move(cells));
    d.m_ptxtInterfaceLabel =
        zvAddLabel(page, "interfaceLabel", NSMakeRect(240, 142, 80, 20), zvSetupText("Prefs_Interface", "Interface:"));
    d.m_ppbtnInterface = zvAddView<NSPopUpButton>(page, "interface", NSMakeRect(325, 138, 165, 28));
    d.m_ptxtInterfaceEdit = zvAddView<NSTextField>(page, "interfaceName", NSMakeRect(325, 108, 165, 24));
    d.m_pbttnSkipLinkLocalAddrChk = zvAddCheckBox(page, "skipLinkLocal", NSMakeRect(240, 80, 250, 22),
                                                  zvSetupText("Prefs_SkipLinkLocal", "Skip link-local addresses"));
    zvAddLabel(page, "dnsLabel", NSMakeRect(10, 46, 150, 20), zvSetupText("Prefs_DNSName", "DNS machine ID:"));
    d.m_ptxtDNSHostnameEdit = zvAddView<NSTextField>(page, "dnsName", NSMakeRect(165, 44, 215, 24));
    d.m_pbttnGenerateDNSHostname =
        zvAddButton(page, "generate", NSMakeRect(390, 40, 100, 32), zvSetupText("Prefs_Generate", "Generate"));
    d.m_pbttnRegWithDNSSvrChk = zvAddCheckBox(page, "registerDNS", NSMakeRect(165, 14, 325, 22),
                                              zvSetupText("Prefs_RegisterDNS", "Register with the DNS server"));
}

void buildLoginControls(ZVPrefsDlgX& d, NSView& page)
{
    zvAddLabel(page, "loginLabel", NSMakeRect(10, 170, 200, 20), zvSetupText("Prefs_LoginOptions", "Login options:"));
    d.m_pbttnCacheLoginChk = zvAddCheckBox(page, "cacheLogin", NSMakeRect(30, 144, 300, 22),
                                           zvSetupText("Prefs_CachedLogin", "Use cached login"));
    d.m_pbttnPrompt4PwdChk = zvAddCheckBox(page, "promptPassword", NSMakeRect(30, 118, 300, 22),
                                           zvSetupText("Prefs_PromptPassword", "Prompt for password"));
    d.m_ptxtUserIDLableLbl = zvAddLabel(page, "userIDCaption", NSMakeRect(30, 88, 170, 20),
                                        zvSetupText("Prefs_UserIDLabel", "User ID label:"));
    d.m_ptxtUserIDLabel = zvAddView<NSTextField>(page, "userIDLabel", NSMakeRect(205, 86, 285, 24));
    d.m_pbttnIgnorePrintControlJobsChk =
        zvAddCheckBox(page, "ignoreControlJobs", NSMakeRect(30, 42, 460, 22),
                      zvSetupText("Prefs_IgnoreControlJobs", "Ignore printer-command jobs"));
}

// Called through the registered resource when the window is first needed. The reference
// dynamic_cast throws std::bad_cast for any other owner. Height is 56 + (200 + tab row) + 12.
std::shared_ptr<NSWindow> buildPrefsWindow(NSWindowController& owner)
{
    auto& dialog = dynamic_cast<ZVPrefsDlgX&>(owner);
    CGFloat const tabsHeight = kPrefsPageHeight + NSTabView::kZVTabRowHeight;
    auto window =
        std::make_shared<NSWindow>(NSMakeSize(kPrefsWidth, kPrefsTabsBottom + tabsHeight + 12), kPrefsDlgXResource);
    window->setTitle(zvSetupText("Prefs_Title", "Preferences"));
    NSView& content = window->contentView();
    auto tabs = zvAddView<NSTabView>(content, "pages", NSMakeRect(10, kPrefsTabsBottom, kPrefsWidth - 20, tabsHeight));
    buildFeatureBoxes(dialog, tabs->zvAddPage(promptsPageName()));
    buildSysNameControls(dialog, tabs->zvAddPage(workstationPageName()));
    buildLoginControls(dialog, tabs->zvAddPage(zvSetupText("Prefs_TabLogin", "Login")));
    // The buttons stay at the right edge however wide the pages' texts make
    // the window.
    zvFitWindowToTexts(*window);
    // Placed after zvFitWindowToTexts, so the right edge used here is the fitted width.
    zvAddCancelAndOK(content, window->contentSize().width - 20, dialog.m_pbttnCancel, dialog.m_pbttnOK,
                     zvSetupText("Prefs_Save", "Save"));
    // Beside Save, why it is unavailable and on which page.
    CGFloat const hintRight = dialog.m_pbttnCancel->frame().origin.x - 10;
    // The hint runs from x 12 to 10 points short of Cancel; 44 points high leaves room for about
    // two wrapped lines.
    dialog.m_ptxtSaveHint = zvAddLabel(content, "saveHint", NSMakeRect(12, 8, hintRight - 12, 44), "");
    dialog.m_ptxtSaveHint->setLineBreakMode(NSLineBreakByWordWrapping);
    return window;
}

// A mixed state counts as off.
bool isOn(std::shared_ptr<NSButton> const& box)
{
    return box->state() == NSControlStateValueOn;
}

void setOn(std::shared_ptr<NSButton> const& box, bool on)
{
    box->setState(on ? NSControlStateValueOn : NSControlStateValueOff);
}

// The typed code as it is stored: "eur " is EUR.
std::string currencyCode(NSTextField const& field)
{
    // Spaces anywhere are dropped and ASCII letters uppercased; other characters stay, so "e-u"
    // becomes "E-U" and then fails zvIsCurrencyCode.
    std::string code;
    for (char const c : field.stringValue())
        if (c != ' ')
            code += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return code;
}

// A local service that was asked to reload its preferences, as its
// refusal is traced and shown.
struct ReloadedService
{
    char const* name;  // in the trace
    char const* key;   // the suffix of the error-code names
    char const* alert; // in the trace
    // Gives the informative text of the notice; it is called only when the reload failed.
    std::string (*shown)();
};

// The only service reported through reportReload; the engine's refusal comes from the setup helper
// and goes through zvNotif_JQ_NotReloaded.
ReloadedService const kRoutingDaemon{
    "TEB", "TEB", "Can't signal TEB to reload preferences.", [] {
        return zvSetupText("Prefs_ReloadRoutingFailed", "The local print routing service did not load them. Restart "
                                                        "the computer to apply them.");
    }};

// "<alert> ulErrCode_<key>=<code>", then the service's text when it sent one.
std::string reloadFailureText(ReloadedService const& service, unsigned int code, CFStringRef message)
{
    // For code 5 and an empty message: "Can't signal TEB to reload preferences. ulErrCode_TEB=5".
    std::string text = std::string(service.alert) + " ulErrCode_" + service.key + "=" + std::to_string(code);
    std::string const detail = zvUTF8Text(message);
    if (!detail.empty())
        text += " szErrMsg = '" + detail + "'";
    return text;
}

// Nothing when the service reloaded; otherwise traced and shown.
void reportReload(zvCFunctionTracer& tracer, ReloadedService const& service, long result, unsigned int code,
                  CFStringRef message)
{
    // A reload counts as done only when both the call's result and the service's code are zero.
    if (result == 0 && code == 0)
        return;
    tracer.TracePrintf("Error while notifying %s to reload prefs. lErr = %ld ulErrCode_%s = %lu.", service.name, result,
                       service.key, static_cast<unsigned long>(code));
    tracer.TracePrintf("rstrErrMsg_%s = '%s'.", service.key, zvUTF8Text(message).c_str());
    tracer.TracePrintf("%s Error: %ld", reloadFailureText(service, code, message).c_str(), result);
    // Saved all the same: a notice of what is left to do, not a failure.
    zvNSNote(zvSetupText("Prefs_Reloaded_Title", "Preferences saved, but not yet in use"), service.shown());
}

} // namespace

// The builder is registered once per process. The function-local static is initialised by the
// comma expression only on the first construction, and C++ makes that initialisation happen once.
ZVPrefsDlgX::ZVPrefsDlgX(ZVPrinterUtilityAppIf& application)
    : NSWindowController(kPrefsDlgXResource), m_pNSApp(&application)
{
    static bool const registered = (zvRegisterWindowResource(kPrefsDlgXResource, buildPrefsWindow), true);
    (void)registered;
}

// Detaches this object from the two fields zvConnectActions made it delegate of. The outlets are
// filled only when the builder ran, hence the check.
ZVPrefsDlgX::~ZVPrefsDlgX()
{
    if (isWindowLoaded()) {
        m_ptxtDNSHostnameEdit->setDelegate(nullptr);
        m_ptxtCurrency->setDelegate(nullptr);
    }
}

// The file is read first so every getter below returns the file's values. zvSetOKButtonState runs
// last, once all fields are filled, so the error marks and the hint match what was loaded.
void ZVPrefsDlgX::windowDidLoad()
{
    ZVZarvelinOfficePrefs::zvReadPrefsFile();
    zvConnectActions();
    zvLoadFeatures();
    std::string server;
    if (ZVVOKConfigFiles::zvLoadYALServer(server))
        p_txtYALServer->setStringValue(server);
    m_ptxtCurrency->setStringValue(ZVZarvelinOfficePrefs::zvGetCurrency());
    zvLoadSysNameConfig();
    zvLoadLoginOptions();
    setOn(m_pbttnIgnorePrintControlJobsChk, ZVZarvelinOfficePrefs::zvGetIgnoreSuppliesLevelJob());
    zvSetOKButtonState();
}

// The two text fields report edits through controlTextDidChange; the other controls call their
// handler directly.
void ZVPrefsDlgX::zvConnectActions()
{
    m_pmtrxTEBSysNameMode->setAction([this](NSControl&) { radioTebSysNameMode(); });
    m_ppbtnInterface->setAction([this](NSControl&) { popupIPInterface(); });
    m_pbttnPrompt4LoginChk->setAction([this](NSControl&) { checkPrompt4Login(); });
    m_pbttnReleaseKeyChk->setAction([this](NSControl&) { checkReleaseKey(); });
    m_pbttnClientBillingChk->setAction([this](NSControl&) { checkClientBilling(); });
    m_pbttnCostPrevChk->setAction([this](NSControl&) { checkCostPreview(); });
    m_pbttnAllowDocRenameChk->setAction([this](NSControl&) { checkAllowDocRename(); });
    m_pbttnGenerateDNSHostname->setAction([this](NSControl&) { buttonGenerateHostName(); });
    m_pbttnOK->setAction([this](NSControl&) { buttonOK(); });
    m_pbttnCancel->setAction([this](NSControl&) { buttonCancel(); });
    m_ptxtDNSHostnameEdit->setDelegate(this);
    m_ptxtCurrency->setDelegate(this);
}

// Only these five bits are shown, and zvStoreSettings rebuilds the selection from the boxes alone,
// so any other stored bit is dropped on save.
void ZVPrefsDlgX::zvLoadFeatures()
{
    int const features = ZVZarvelinOfficePrefs::zvGetFeatureSelection();
    setOn(m_pbttnClientBillingChk, (features & kFeatureBilling) != 0);
    setOn(m_pbttnPrompt4LoginChk, (features & kFeatureLogin) != 0);
    setOn(m_pbttnCostPrevChk, (features & kFeatureCostPreview) != 0);
    setOn(m_pbttnAllowDocRenameChk, (features & kFeatureRename) != 0);
    setOn(m_pbttnReleaseKeyChk, (features & kFeatureReleaseKey) != 0);
    m_pbttnAllowDocRenameChk->setHidden(false);
    m_pbttnReleaseKeyChk->setHidden(false);
}

// The radio shows the DNS cell for any stored mode other than 1 or 2. The interface pop-up is
// rebuilt from the machine's current interfaces on every load.
void ZVPrefsDlgX::zvLoadSysNameConfig()
{
    ZV_TEB_SYS_NAME_CFG config;
    ZVZarvelinOfficePrefs::zvGetTEBSysNameCfg(config);
    m_iTEBSysNameMode = config.iSysNameMode;
    bool const known = config.iSysNameMode == kModeInterface || config.iSysNameMode == kModeLocalHostName;
    m_pmtrxTEBSysNameMode->selectCellWithTag(known ? config.iSysNameMode : kModeDNSMachineID);
    m_interfaceNames = zvGetInterfaceNames();
    m_ppbtnInterface->removeAllItems();
    m_ppbtnInterface->addItemWithTitle(zvSetupText("Prefs_InterfaceNone", "None"));
    m_ppbtnInterface->addItemsWithTitles(m_interfaceNames);
    m_ppbtnInterface->addItemWithTitle(zvSetupText("Prefs_InterfaceOther", "Other"));
    // A stored name the machine lacks selects "Other"; the text field keeps the stored text as it
    // was.
    m_ppbtnInterface->selectItemAtIndex(zvInterfaceItemOf(config.strIPAddrInterfaceName));
    m_ptxtInterfaceEdit->setStringValue(config.strIPAddrInterfaceName);
    setOn(m_pbttnSkipLinkLocalAddrChk, config.bSkipLinkLocalIPAddr);
    m_ptxtDNSHostnameEdit->setStringValue(config.strDNSMachineID);
    setOn(m_pbttnRegWithDNSSvrChk, config.bRegMachineIDWithDNSSvr);
    // The interface field's state depends on both the mode and the pop-up's selection, so it is
    // set after both.
    zvSetIPInterfaceControlState();
    zvSetTEBSysNameControlsState();
}

void ZVPrefsDlgX::zvLoadLoginOptions()
{
    setOn(m_pbttnCacheLoginChk, ZVZarvelinOfficePrefs::zvGetUseCachedLogin());
    setOn(m_pbttnPrompt4PwdChk, ZVZarvelinOfficePrefs::zvGetPromptForPasssword());
    m_ptxtUserIDLabel->setStringValue(ZVZarvelinOfficePrefs::zvGetUserIDLabelText());
    zvSetLoginOptionsControlState();
}

// A stored name is "<interface>" or "<interface>;".
NSInteger ZVPrefsDlgX::zvInterfaceItemOf(std::string const& name) const
{
    // The stored form may end in ';', which is stripped before matching. "en1;" with interfaces
    // [en0, en1] gives item 2, while "wlan9" gives "Other", item 3.
    if (name.empty())
        return kNoInterfaceItem;
    std::string const bare = name.ends_with(';') ? name.substr(0, name.size() - 1) : name;
    auto const found = std::find(m_interfaceNames.begin(), m_interfaceNames.end(), bare);
    return found != m_interfaceNames.end() ? 1 + (found - m_interfaceNames.begin()) : zvOtherInterfaceItem();
}

NSInteger ZVPrefsDlgX::zvOtherInterfaceItem() const
{
    return 1 + static_cast<NSInteger>(m_interfaceNames.size());
}

// Returns NSModalResponseAbort without showing anything when the window can't be built. Otherwise
// the result is the code zvEndModal passed to stopModalWithCode.
NSModalResponse ZVPrefsDlgX::doPrefsdalDlg()
{
    NSWindow* const shown = window();
    if (shown == nullptr) {
        NSLog("ZVPrefsDlgX::doPrefsdalDlg: can't create the window.");
        return NSModalResponseAbort;
    }
    showWindow();
    return NSApp->runModalForWindow(*shown);
}

// With no selected cell, or a tag other than 1 or 2, the mode becomes the DNS mode.
void ZVPrefsDlgX::radioTebSysNameMode()
{
    NSButtonCell const* const cell = m_pmtrxTEBSysNameMode->selectedCell();
    NSInteger const tag = cell != nullptr ? cell->tag : kModeDNSMachineID;
    m_iTEBSysNameMode = tag == kModeInterface || tag == kModeLocalHostName ? static_cast<int>(tag) : kModeDNSMachineID;
    zvSetIPInterfaceControlState();
    zvSetTEBSysNameControlsState();
    zvSetOKButtonState();
}

void ZVPrefsDlgX::popupIPInterface()
{
    // Runs first so the field is already enabled when "Other" makes it first responder.
    zvSetIPInterfaceControlState();
    NSInteger const item = m_ppbtnInterface->indexOfSelectedItem();
    // Picking an interface writes "name;", the stored form; a negative index (no selection)
    // changes nothing.
    if (item == kNoInterfaceItem)
        m_ptxtInterfaceEdit->setStringValue("");
    else if (item == zvOtherInterfaceItem())
        window()->makeFirstResponder(m_ptxtInterfaceEdit.get());
    else if (item > 0)
        m_ptxtInterfaceEdit->setStringValue(m_interfaceNames[static_cast<std::size_t>(item - 1)] + ";");
}

// Turning Login on turns Release key off, Release key turns off Billing and Login, and Billing
// turns off Release key. Turning a box off clears nothing.
void ZVPrefsDlgX::checkPrompt4Login()
{
    if (isOn(m_pbttnPrompt4LoginChk))
        setOn(m_pbttnReleaseKeyChk, false);
    zvSetLoginOptionsControlState();
    zvSetOKButtonState();
}

void ZVPrefsDlgX::checkReleaseKey()
{
    if (isOn(m_pbttnReleaseKeyChk)) {
        setOn(m_pbttnClientBillingChk, false);
        setOn(m_pbttnPrompt4LoginChk, false);
        // Login may just have been turned off, so its dependent options are disabled again.
        zvSetLoginOptionsControlState();
    }
    zvSetOKButtonState();
}

void ZVPrefsDlgX::checkClientBilling()
{
    if (isOn(m_pbttnClientBillingChk))
        setOn(m_pbttnReleaseKeyChk, false);
    zvSetOKButtonState();
}

// Only re-checks Save, which depends on the mode, the DNS field and the currency alone.
void ZVPrefsDlgX::checkCostPreview()
{
    zvSetOKButtonState();
}

void ZVPrefsDlgX::checkAllowDocRename()
{
    zvSetOKButtonState();
}

// Only edits to these two fields can change whether Save is available.
void ZVPrefsDlgX::controlTextDidChange(NSControl& control)
{
    if (&control == m_ptxtDNSHostnameEdit.get() || &control == m_ptxtCurrency.get())
        zvSetOKButtonState();
}

// Only the local-host-name mode disables the interface controls; the DNS mode keeps them enabled
// and also enables the DNS field, Generate and its register box.
void ZVPrefsDlgX::zvSetTEBSysNameControlsState()
{
    bool const byInterface = m_iTEBSysNameMode != kModeLocalHostName;
    bool const byDNS = m_iTEBSysNameMode == kModeDNSMachineID;
    m_pbttnSkipLinkLocalAddrChk->setEnabled(byInterface);
    m_ppbtnInterface->setEnabled(byInterface);
    zvEnableTextLable(m_ptxtInterfaceLabel.get(), byInterface);
    zvEnableTextField(m_ptxtDNSHostnameEdit.get(), byDNS);
    m_pbttnRegWithDNSSvrChk->setEnabled(byDNS);
    m_pbttnGenerateDNSHostname->setEnabled(byDNS);
}

// The interface name is editable only with "Other" selected and outside the local-host-name mode.
void ZVPrefsDlgX::zvSetIPInterfaceControlState()
{
    bool const other = m_ppbtnInterface->indexOfSelectedItem() == zvOtherInterfaceItem();
    zvEnableTextField(m_ptxtInterfaceEdit.get(), m_iTEBSysNameMode != kModeLocalHostName && other);
}

// Disabled options keep their values, and zvStoreSettings saves them regardless.
void ZVPrefsDlgX::zvSetLoginOptionsControlState()
{
    bool const login = isOn(m_pbttnPrompt4LoginChk);
    m_pbttnCacheLoginChk->setEnabled(login);
    m_pbttnPrompt4PwdChk->setEnabled(login);
    zvEnableTextField(m_ptxtUserIDLabel.get(), login);
    zvEnableTextLable(m_ptxtUserIDLableLbl.get(), login);
}

// Save waits for values it can store, and says which one it waits for: at
// the field, and beside Save with the page the field is on (the first page's
// first).
void ZVPrefsDlgX::zvSetOKButtonState()
{
    // The name is missing only in the DNS mode with an empty field; a field of spaces counts as
    // filled.
    bool const named = m_iTEBSysNameMode != kModeDNSMachineID || !m_ptxtDNSHostnameEdit->stringValue().empty();
    std::string const code = currencyCode(*m_ptxtCurrency);
    // An empty code is accepted, meaning amounts shown without a currency sign.
    bool const currencyKnown = code.empty() || zvIsCurrencyCode(code);
    m_ptxtCurrency->zvSetErrorText(
        currencyKnown ? std::string()
                      : zvSetupText("Prefs_CurrencyInvalid", "Not a currency code. Type one such as EUR, or leave the "
                                                             "field empty to show amounts without a currency sign."));
    m_ptxtDNSHostnameEdit->zvSetErrorText(
        named ? std::string() : zvSetupText("Prefs_DNSNameMissing", "Type the DNS machine ID, or press Generate."));
    // Both fields get their error marks independently, but the hint names one page, with the
    // currency first. With "xx" and an empty DNS field, both show marks and the hint names the
    // Prompts page.
    std::string hint;
    if (!currencyKnown)
        hint = zvFilledIn(zvSetupText("Prefs_SaveNeedsCurrency",
                                      "Save is unavailable: the currency code on the “%@” tab is not valid."),
                          promptsPageName());
    else if (!named)
        hint = zvFilledIn(
            zvSetupText("Prefs_SaveNeedsDNSName", "Save is unavailable: the DNS machine ID on the “%@” tab is empty."),
            workstationPageName());
    m_ptxtSaveHint->setStringValue(hint);
    m_pbttnOK->setEnabled(named && currencyKnown);
}

// The machine's first interface stands for the built-in one whose address
// names the workstation.
void ZVPrefsDlgX::buttonGenerateHostName()
{
    // With no interfaces, an empty name is passed.
    std::string const interface = m_interfaceNames.empty() ? std::string() : m_interfaceNames.front();
    std::string name;
    int error = 0;
    int const result = zvGetInterfaceMACAddr(interface, name, &error);
    // On failure the field stays as typed and an alert names the interface.
    if (result != 0) {
        std::string const shown =
            zvSetupText("Prefs_NoMACAddress_Title", "Can't generate a machine ID") + "\n" +
            zvFilledIn(zvSetupText("Prefs_NoMACAddress", "The network interface “%@” has no hardware address. "
                                                         "Please type the DNS machine ID yourself."),
                       interface);
        zvSetupFailure(shown, "Can't get MAC address of '" + interface + "' interface.", result);
        return;
    }
    std::string const typed = m_ptxtDNSHostnameEdit->stringValue();
    // The typed domain is kept: typed "old.lan" with a generated "abc" gives "abc.lan".
    if (std::size_t const dot = typed.find('.'); dot != std::string::npos)
        name += typed.substr(dot);
    m_ptxtDNSHostnameEdit->setStringValue(name);
    zvSetOKButtonState();
}

// The setup helper makes the product folder where it is missing, in the run
// that saves: one password prompt, and one alert with the cause if it fails.
void ZVPrefsDlgX::buttonOK()
{
    // The order is: copy the controls into the preferences, write through the helper (stopping,
    // window open, if that fails), ask the routing daemon to reload only when it runs, show the
    // engine's notice, then close.
    zvStoreSettings();
    std::string engineRefusal;
    if (!zvSaveFiles(engineRefusal))
        return;
    if (zvLocalVOKRunning())
        zvNotif_TEB_2ReloadPrefs();
    if (!engineRefusal.empty())
        zvNotif_JQ_NotReloaded(engineRefusal);
    zvEndModal(0);
}

// Copies every control, enabled or not, into the in-memory preferences; zvSaveFiles then writes
// them.
void ZVPrefsDlgX::zvStoreSettings()
{
    ZV_TEB_SYS_NAME_CFG config;
    config.iSysNameMode = m_iTEBSysNameMode;
    config.strIPAddrInterfaceName = m_ptxtInterfaceEdit->stringValue();
    config.bSkipLinkLocalIPAddr = isOn(m_pbttnSkipLinkLocalAddrChk);
    config.strDNSMachineID = m_ptxtDNSHostnameEdit->stringValue();
    config.bRegMachineIDWithDNSSvr = isOn(m_pbttnRegWithDNSSvrChk);
    ZVZarvelinOfficePrefs::zvSetTEBSysNameCfg(config);
    ZVZarvelinOfficePrefs::zvSetUseCachedLogin(isOn(m_pbttnCacheLoginChk));
    ZVZarvelinOfficePrefs::zvSetPromptForPasssword(isOn(m_pbttnPrompt4PwdChk));
    ZVZarvelinOfficePrefs::zvSetUserIDLabelText(m_ptxtUserIDLabel->stringValue());
    ZVZarvelinOfficePrefs::zvSetIgnoreSuppliesLevelJob(isOn(m_pbttnIgnorePrintControlJobsChk));
    // Stored in the normalised form, so " usd" is saved as "USD".
    ZVZarvelinOfficePrefs::zvSetCurrency(currencyCode(*m_ptxtCurrency));
    int const features =
        (isOn(m_pbttnClientBillingChk) ? kFeatureBilling : 0) | (isOn(m_pbttnPrompt4LoginChk) ? kFeatureLogin : 0) |
        (isOn(m_pbttnCostPrevChk) ? kFeatureCostPreview : 0) | (isOn(m_pbttnAllowDocRenameChk) ? kFeatureRename : 0) |
        (isOn(m_pbttnReleaseKeyChk) ? kFeatureReleaseKey : 0);
    ZVZarvelinOfficePrefs::zvSetFeatureSelection(features);
}

// The setup helper writes the preferences, the accounting server and the
// workstation name as root, in one request: one password prompt at most,
// and one alert when it fails, with the remedy of its cause. After a
// failure the window stays open with what was typed, to be saved again; a
// dismissed prompt says nothing. The helper also asks the running
// shared-engine service to reload them; engineRefusal gets its line when
// the service did not.
bool ZVPrefsDlgX::zvSaveFiles(std::string& engineRefusal)
{
    std::string text;
    // The helper gets the accounting server as an argument and the preferences text, and returns
    // its output in text.
    int const status =
        zvRunSetupHelper({"save-preferences", p_txtYALServer->stringValue()}, zvAdministeredPrefsText(), text);
    // An engine that did not reload still counts as saved. Rereading the file makes the in-memory
    // preferences match what the helper wrote; empty helper output becomes "no answer".
    if (status == 0 || status == kZVSetupHelperEngineNotReloaded) {
        ZVZarvelinOfficePrefs::zvReadPrefsFile();
        if (status != 0)
            engineRefusal = text.empty() ? std::string("no answer") : text;
        return true;
    }
    // A dismissed password prompt returns without an alert, leaving the window open.
    if (zvPrivilegedEnd(status) == ZVPrivilegedEnd::kDismissed)
        return false;
    zvCFunctionTracer tracer("ZVPrefsDlgX::zvSaveFiles", nullptr, zvCFunctionTracer::eZVRetNone);
    tracer.TracePrintf("The setup helper did not save the preferences: %s Error: %d", text.c_str(), status);
    // The alert is chosen from the status and the helper's text, naming the file system that holds
    // the product folder.
    ZVAlertText const alert = zvPrefsSaveAlert(status, zvFileSystemOf(ZVProductFolder::zvProductFolder()), text);
    zvNSShowAlert(alert.kind, alert.message, alert.informative);
    return false;
}

void ZVPrefsDlgX::zvNotif_TEB_2ReloadPrefs()
{
    zvCFunctionTracer tracer("ZVPrefsDlgX::zvNotif_TEB_2ReloadPrefs", nullptr, zvCFunctionTracer::eZVRetNone);
    // Without a valid security environment it alerts and sends no request.
    if (!m_pNSApp->AssertSecurityEnvironmentIsValid()) {
        zvAlertNoSecurityEnvironment();
        return;
    }
    // Any account may listen on the port while the daemon is down: the
    // connection is checked before the first byte goes out.
    zvPipeGuardLocalService(static_cast<unsigned>(ZVProtocol_VOK::kPort));
    ZVProtocol_VOK daemon(CFSTR("127.0.0.1"));
    unsigned int code = 0;
    CFStringRef message = nullptr;
    long const result = daemon.zvReloadPrefs(code, message);
    // messageOwner is declared before reportReload, so it still holds the message while
    // reportReload reads it.
    zvCFRef const messageOwner(zvCFAssume, message);
    reportReload(tracer, kRoutingDaemon, result, code, message);
}

void ZVPrefsDlgX::zvNotif_JQ_NotReloaded(std::string text)
{
    zvCFunctionTracer tracer("ZVPrefsDlgX::zvNotif_JQ_NotReloaded", nullptr, zvCFunctionTracer::eZVRetNone);
    // Trailing newlines are trimmed so the trace is one line: "refused\n\n" is traced as
    // "refused".
    while (text.ends_with('\n'))
        text.pop_back();
    tracer.TracePrintf("%s", text.c_str());
    // Saved all the same: a notice of what is left to do, not a failure.
    zvNSNote(zvSetupText("Prefs_Reloaded_Title", "Preferences saved, but not yet in use"),
             zvSetupText("Prefs_ReloadEngineFailed",
                         "The local print engine did not load them. Restart the computer to apply them."));
}

// Writes nothing: the preferences are written only in buttonOK.
void ZVPrefsDlgX::buttonCancel()
{
    zvEndModal(1);
}

void ZVPrefsDlgX::zvEndModal(NSModalResponse code)
{
    // runModalForWindow in doPrefsdalDlg returns this code after the action returns.
    NSApp->stopModalWithCode(code);
    close();
}
