/*
 * Adds a queue for a printer reached directly by address. The window is built on demand by
 * buildNewIPPrinterWindow, registered once under the resource name, which fills the controller's
 * outlets. windowDidLoad then wires delegates and actions. Every text change and protocol choice
 * reruns zvAjustControlsState: it enables the port or queue field for the chosen protocol, and OK
 * only once the required fields are filled. OK initializes ZVPrinterSetup, installs, confirms the
 * queue and ends the modal run with 0; Cancel ends it with 1.
 */
#include "ZVNewIPPrinterDlgX.h"

#include "ZVNSUtils.h"
#include "ZVOnlyIntegerValueFormatter.h"
#include "ZVPrinterSetup.h"
#include "ZVRoomForTexts.h"
#include "ZVSetupDlgUtils.h"

namespace {

constexpr char const* kNewIPPrinterResource = "ZVNewIPPrinter";

std::shared_ptr<NSMatrix> addProtocolMatrix(NSView& content)
{
    std::vector<NSButtonCell> cells = {
        {zvSetupText("NewIP_RawPort", "Raw TCP port"), ZVNewIPPrinterDlgX::kProtocolRawPort, true},
        {zvSetupText("NewIP_LPRQueue", "LPR queue"), ZVNewIPPrinterDlgX::kProtocolLPRQueue, true}};
    // The cell tags are the class's protocol constants, so the selected cell's tag maps straight
    // back to m_iProtocolSelected.
    return zvAddView<NSMatrix>(content, "protocol", NSMakeRect(145, 180, 150, 44), std::move(cells));
}

std::shared_ptr<NSWindow> buildNewIPPrinterWindow(NSWindowController& owner)
{
    // The cast throws bad_cast for any other controller. This builder is registered only under
    // this class's resource name.
    auto& dialog = dynamic_cast<ZVNewIPPrinterDlgX&>(owner);
    auto window = std::make_shared<NSWindow>(NSMakeSize(460, 330), kNewIPPrinterResource);
    window->setTitle(zvSetupText("NewIP_Title", "New IP Printer"));
    NSView& content = window->contentView();
    zvAddLabel(content, "addressLabel", NSMakeRect(20, 286, 120, 20), zvSetupText("NewIP_Address", "Printer address:"));
    dialog.m_ptxtPrinterIP = zvAddView<NSTextField>(content, "address", NSMakeRect(145, 284, 295, 24));
    zvAddLabel(content, "protocolLabel", NSMakeRect(20, 202, 120, 20), zvSetupText("NewIP_Protocol", "Protocol:"));
    dialog.m_pmtrxProtocol = addProtocolMatrix(content);
    dialog.m_ptxtPortLabel =
        zvAddLabel(content, "portLabel", NSMakeRect(20, 246, 120, 20), zvSetupText("NewIP_Port", "Port:"));
    dialog.m_ptxtPortEdit = zvAddView<NSTextField>(content, "port", NSMakeRect(145, 244, 60, 24));
    dialog.m_ptxtQueueLabel =
        zvAddLabel(content, "queueLabel", NSMakeRect(215, 246, 110, 20), zvSetupText("NewIP_Queue", "Queue:"));
    dialog.m_ptxtQueueEdit = zvAddView<NSTextField>(content, "queue", NSMakeRect(330, 244, 110, 24));
    zvAddLabel(content, "nameLabel", NSMakeRect(20, 136, 120, 20), zvSetupText("NewIP_Name", "Printer name:"));
    dialog.m_ptxtPrinterName = zvAddView<NSTextField>(content, "name", NSMakeRect(145, 134, 295, 24));
    zvAddPPDRow(content, 94, dialog.m_pstxtPPDPath, dialog.m_pbttnSelectPPD);
    zvAddCancelAndOK(content, 440, dialog.m_pbttnCancel, dialog.m_pbttnOK, zvSetupText("AddPrinter", "Add"));
    // Runs after every text is set, so longer translated labels widen the window.
    zvFitWindowToTexts(*window);
    return window;
}

} // namespace

ZVNewIPPrinterDlgX::ZVNewIPPrinterDlgX(ZVPrinterSetup& setup)
    : NSWindowController(kNewIPPrinterResource), m_setup(setup)
{
    // A function-local static, so registration happens once per process, when the first dialog is
    // made.
    static bool const registered = (zvRegisterWindowResource(kNewIPPrinterResource, buildNewIPPrinterWindow), true);
    (void)registered;
}

ZVNewIPPrinterDlgX::~ZVNewIPPrinterDlgX()
{
    // Outlets exist only once the window was loaded. The fields are shared with the window and may
    // outlive this controller, so they must not keep pointing at it.
    if (isWindowLoaded())
        for (auto const& field : {m_ptxtPrinterIP, m_ptxtPortEdit, m_ptxtQueueEdit, m_ptxtPrinterName})
            field->setDelegate(nullptr);
}

void ZVNewIPPrinterDlgX::windowDidLoad()
{
    m_ptxtPortEdit->setFormatter(std::make_shared<ZVOnlyIntegerValueFormatter>());
    for (auto const& field : {m_ptxtPrinterIP, m_ptxtPortEdit, m_ptxtQueueEdit, m_ptxtPrinterName})
        field->setDelegate(this);
    m_pmtrxProtocol->selectCellWithTag(m_iProtocolSelected);
    m_pmtrxProtocol->setAction([this](NSControl&) { radioProtocol(); });
    m_pbttnSelectPPD->setAction([this](NSControl&) { buttonSelectPPD(); });
    m_pbttnOK->setAction([this](NSControl&) { buttonOK(); });
    m_pbttnCancel->setAction([this](NSControl&) { buttonCancel(); });
    // Sets the enabled state before anything is typed, leaving OK off while the fields are empty.
    zvAjustControlsState();
}

NSModalResponse ZVNewIPPrinterDlgX::doNewIPPrinterModalDlg()
{
    NSWindow* const shown = window();
    if (shown == nullptr) {
        NSLog("ZVNewIPPrinterDlgX::doNewIPPrinterModalDlg: can't create the window.");
        return NSModalResponseAbort;
    }
    if (m_bPrinterCreatedOK)
        m_ptxtPrinterName->selectText();
    showWindow();
    return NSApp->runModalForWindow(*shown);
}

void ZVNewIPPrinterDlgX::radioProtocol()
{
    NSButtonCell const* const cell = m_pmtrxProtocol->selectedCell();
    // With no selected cell the choice falls back to raw port.
    m_iProtocolSelected = cell != nullptr ? cell->tag : kProtocolRawPort;
    zvAjustControlsState();
    zvAjustPortQueueEditFocus();
}

void ZVNewIPPrinterDlgX::controlTextDidChange(NSControl&)
{
    zvAjustControlsState();
}

void ZVNewIPPrinterDlgX::zvAjustControlsState()
{
    bool const byPort = m_iProtocolSelected == kProtocolRawPort;
    bool const byQueue = m_iProtocolSelected == kProtocolLPRQueue;
    zvEnableTextLable(m_ptxtPortLabel.get(), byPort);
    zvEnableTextField(m_ptxtPortEdit.get(), byPort);
    zvEnableTextLable(m_ptxtQueueLabel.get(), byQueue);
    zvEnableTextField(m_ptxtQueueEdit.get(), byQueue);
    m_pbttnOK->setEnabled(zvRequiredFieldsFilled());
}

bool ZVNewIPPrinterDlgX::zvRequiredFieldsFilled() const
{
    // The port is checked only as non-empty text; its formatter keeps it to an integer.
    if (m_pstrPrinterIP().empty() || m_pstrPrinterName().empty())
        return false;
    if (m_iProtocolSelected == kProtocolRawPort)
        return !m_ptxtPortEdit->stringValue().empty();
    if (m_iProtocolSelected == kProtocolLPRQueue)
        return !m_pstrQueue().empty();
    // Any other protocol value needs only the address and the name.
    return true;
}

void ZVNewIPPrinterDlgX::zvAjustPortQueueEditFocus()
{
    if (m_iProtocolSelected == kProtocolRawPort)
        window()->makeFirstResponder(m_ptxtPortEdit.get());
    else if (m_iProtocolSelected == kProtocolLPRQueue)
        window()->makeFirstResponder(m_ptxtQueueEdit.get());
}

void ZVNewIPPrinterDlgX::buttonSelectPPD()
{
    zvSelectPPDIntoField(*window(), m_pstxtPPDPath);
}

void ZVNewIPPrinterDlgX::buttonOK()
{
    // Initialize runs anew on each OK, before installing, with no routing server address for a
    // direct printer.
    m_setup.Initialize("", "zvpmon");
    // Both are passed whatever the protocol: the installer builds the
    // device address from whichever the backend reads.
    int const result = m_setup.InstallIPPrinter(m_pstrPrinterIP().c_str(), m_ptxtPortEdit->stringValue().c_str(),
                                                m_pstrPrinterName().c_str(), m_pstrQueue().c_str(), nullptr, nullptr,
                                                m_pstxtPPDPath->stringValue().c_str(), false);
    // On failure the modal run goes on, so the user can correct the fields and try again.
    if (result != 0) {
        zvAlertInstallFailed(m_setup, result);
        return;
    }
    zvConfirmQueue(m_pstrPrinterName());
    // Ends the run with 0; the flag set next is read by the following doNewIPPrinterModalDlg to
    // select the name.
    zvEndModal(0);
    m_bPrinterCreatedOK = true;
}

void ZVNewIPPrinterDlgX::buttonCancel()
{
    zvEndModal(1);
    m_bPrinterCreatedOK = false;
}

void ZVNewIPPrinterDlgX::zvEndModal(NSModalResponse code)
{
    // stopModalWithCode makes runModalForWindow return code. close only hides the window, which
    // the controller keeps for the next run.
    NSApp->stopModalWithCode(code);
    close();
}
