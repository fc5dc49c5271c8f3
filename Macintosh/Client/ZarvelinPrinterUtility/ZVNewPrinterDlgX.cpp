/*
 * Adds a queue for a printer offered by a routing server. Get Printers checks the security
 * environment, asks the server typed in the address field for its printer names through
 * ZVProtocol_VOK, and fills the pop-up with them. OK is enabled only once the pop-up holds an
 * entry. OK installs the selected printer through ZVPrinterSetup with the address now in the
 * field, confirms the queue and ends the modal run with 0; Cancel ends it with 1.
 */
#include "ZVNewPrinterDlgX.h"

#include "ZVNSUtils.h"
#include "ZVPrinterSetup.h"
#include "ZVProtocol_VOK.h"
#include "ZVRoomForTexts.h"
#include "ZVSetupDlgUtils.h"
#include "zvCFRef.h"
#include "zvCFStringUtils.h"

namespace {

constexpr char const* kNewPrinterResource = "ZVNewPrinter";

std::shared_ptr<NSWindow> buildNewPrinterWindow(NSWindowController& owner)
{
    auto& dialog = dynamic_cast<ZVNewPrinterDlgX&>(owner);
    auto window = std::make_shared<NSWindow>(NSMakeSize(460, 210), kNewPrinterResource);
    window->setTitle(zvSetupText("NewPrinter_Title", "New Printer"));
    NSView& content = window->contentView();
    zvAddLabel(content, "addressLabel", NSMakeRect(20, 166, 120, 20),
               zvSetupText("NewPrinter_Server", "Routing server:"));
    dialog.m_ptxtVOKAddress = zvAddView<NSTextField>(content, "address", NSMakeRect(145, 164, 180, 24));
    dialog.m_pbttnGetPrinters = zvAddButton(content, "getPrinters", NSMakeRect(335, 160, 105, 32),
                                            zvSetupText("NewPrinter_GetPrinters", "Get Printers"));
    zvAddLabel(content, "printerLabel", NSMakeRect(20, 126, 120, 20), zvSetupText("NewPrinter_Printer", "Printer:"));
    dialog.m_pPopUpBttn_Printers = zvAddView<NSPopUpButton>(content, "printers", NSMakeRect(145, 122, 295, 28));
    zvAddPPDRow(content, 84, dialog.m_pstxtPPDPath, dialog.m_pbttnSelectPPD);
    zvAddCancelAndOK(content, 440, dialog.m_pbttnCancel, dialog.m_pbttnOK, zvSetupText("AddPrinter", "Add"));
    zvFitWindowToTexts(*window);
    return window;
}

} // namespace

ZVNewPrinterDlgX::ZVNewPrinterDlgX(ZVPrinterUtilityAppIf& application, ZVPrinterSetup& setup)
    : NSWindowController(kNewPrinterResource), m_pNSApp(&application), m_setup(setup)
{
    // A function-local static, so the builder is registered once per process.
    static bool const registered = (zvRegisterWindowResource(kNewPrinterResource, buildNewPrinterWindow), true);
    (void)registered;
}

ZVNewPrinterDlgX::~ZVNewPrinterDlgX() = default;

void ZVNewPrinterDlgX::windowDidLoad()
{
    m_pbttnGetPrinters->setAction([this](NSControl&) { buttonGetPrinters(); });
    m_pbttnSelectPPD->setAction([this](NSControl&) { buttonSelectPPD(); });
    m_pbttnOK->setAction([this](NSControl&) { buttonOK(); });
    m_pbttnCancel->setAction([this](NSControl&) { buttonCancel(); });
    // The list starts empty, and OK stays off until a fetch fills it.
    m_pPopUpBttn_Printers->removeAllItems();
    m_pbttnOK->setEnabled(false);
}

NSModalResponse ZVNewPrinterDlgX::doNewPrinterModalDlg()
{
    NSWindow* const shown = window();
    if (shown == nullptr) {
        NSLog("ZVNewPrinterDlgX::doNewPrinterModalDlg: can't create the window.");
        return NSModalResponseAbort;
    }
    showWindow();
    return NSApp->runModalForWindow(*shown);
}

std::string ZVNewPrinterDlgX::m_strVOKAddress() const
{
    return m_ptxtVOKAddress->stringValue();
}

void ZVNewPrinterDlgX::buttonGetPrinters()
{
    // Cleared before any check, so a failed fetch never leaves printers from an earlier server
    // selectable.
    m_pPopUpBttn_Printers->removeAllItems();
    m_pbttnOK->setEnabled(false);
    if (!m_pNSApp->AssertSecurityEnvironmentIsValid()) {
        zvAlertNoSecurityEnvironment();
        return;
    }
    // zvCFAssume takes ownership of the string the Create call returns.
    zvCFRef const host(zvCFAssume,
                       CFStringCreateWithCString(nullptr, m_strVOKAddress().c_str(), kCFStringEncodingUTF8));
    ZVProtocol_VOK server(host.get());
    unsigned int retVal = 0;
    CFStringRef message = nullptr;
    CFArrayRef printers = nullptr;
    int const result = server.GetPrinters(retVal, message, printers);
    // The owners are made before the result is checked, so message and list are released on every
    // path, failure included.
    zvCFRef const messageOwner(zvCFAssume, message);
    zvCFRef const printersOwner(zvCFAssume, printers);
    if (result != 0) {
        zvSetupFailure(
            zvSetupText("NewPrinter_NoServer", "Could not contact the routing server\nPlease check its address."),
            "GetPrinters failed.", result);
        return;
    }
    zvFillPrinters(printers);
    // An empty pop-up here also covers a list whose entries were all skipped.
    if (m_pPopUpBttn_Printers->numberOfItems() == 0)
        zvSetupNote(zvSetupText("NewPrinter_NoPrinters",
                                "No printers are defined on that routing server\nPlease try another server."));
}

// A server whose list holds no usable name has no printers to offer.
void ZVNewPrinterDlgX::zvFillPrinters(CFArrayRef printers)
{
    // A null list counts as empty. Entries that do not convert, or convert to an empty name, are
    // skipped.
    for (CFIndex n = 0; printers != nullptr && n < CFArrayGetCount(printers); ++n) {
        std::string name;
        auto const value = static_cast<CFStringRef>(CFArrayGetValueAtIndex(printers, n));
        if (zvGetUTF8String(value, name) && !name.empty())
            m_pPopUpBttn_Printers->addItemWithTitle(name);
    }
    // The first printer is preselected, which is what enables OK.
    if (m_pPopUpBttn_Printers->numberOfItems() > 0) {
        m_pPopUpBttn_Printers->selectItemAtIndex(0);
        m_pbttnOK->setEnabled(true);
    }
}

void ZVNewPrinterDlgX::buttonSelectPPD()
{
    zvSelectPPDIntoField(*window(), m_pstxtPPDPath);
}

void ZVNewPrinterDlgX::buttonOK()
{
    std::string const printer = m_pPopUpBttn_Printers->titleOfSelectedItem();
    std::string const address = m_strVOKAddress();
    // Both are read at OK time; the address is whatever the field holds now.
    if (printer.empty() || address.empty()) {
        NSLog("%s printer name is not selected or VOK address is null.", "ZVNewPrinterDlgX:buttonOK:");
        return;
    }
    // Initialize gets the routing server's address before Install.
    m_setup.Initialize(address.c_str(), "zvtrans");
    int const result = m_setup.Install(printer.c_str(), m_pstxtPPDPath->stringValue().c_str(), false);
    if (result != 0) {
        zvAlertInstallFailed(m_setup, result);
        return;
    }
    // The queue confirmed is named as the server lists the printer.
    zvConfirmQueue(printer);
    zvEndModal(0);
}

void ZVNewPrinterDlgX::buttonCancel()
{
    // Unlike OK, Cancel needs no state kept, since this dialog selects nothing on the next run.
    zvEndModal(1);
}

void ZVNewPrinterDlgX::zvEndModal(NSModalResponse code)
{
    NSApp->stopModalWithCode(code);
    close();
}
