/*
 * Runs the server-message window on the main thread. zvInit stores the message client in an atomic
 * and then arms the launcher flag. zvExecSelectorForMsgDlg posts zvShowMessageDialog to the main
 * thread without waiting, and that call makes the single ZVMessageDlg on first use. A registered
 * resource builder fills the controller's outlets, and windowDidLoad wires the buttons, the data
 * source and the delegate. The table reads its rows straight from the client on every reload, and
 * zvTerminate disarms the flag and frees the window.
 */
#include "ZVMessageDlg.h"

#include "ZVDialogLaunchers.h"
#include "ZVRoomForTexts.h"
#include "zvCFStringUtils.h"

#include <atomic>

namespace {

constexpr char const* kMessageDlgResource = "ZVMessageDlg";

// Set by zvInit and cleared by zvTerminate; while it is false, show requests are dropped with a
// log line.
std::atomic<bool> gpMessageDlgLauncher{false};
std::atomic<ZVMessageClientIf*> gpMsgClientIf{nullptr};
// Made on the first show and kept until zvTerminate, so every later show reuses the same window
// and its position.
std::unique_ptr<ZVMessageDlg> gpMsgDlg;

std::shared_ptr<NSWindow> buildMessageWindow(NSWindowController& owner)
{
    // The reference cast throws std::bad_cast if the owner is not a ZVMessageDlg; the outlets are
    // then filled directly on that controller.
    auto& dialog = dynamic_cast<ZVMessageDlg&>(owner);
    auto window = std::make_shared<NSWindow>(NSMakeSize(420, 300), kMessageDlgResource);
    window->setTitle(zvLoginCtrlText("Messages_Title", "Server Messages"));
    // The user reads the messages and puts them away, as a dialog.
    window->zvSetClosesOnEscape(true);
    dialog.m_ptblvMessagesTable = std::make_shared<NSTableView>(NSMakeRect(20, 60, 380, 220));
    dialog.m_ptblvMessagesTable->setIdentifier("messages");
    // A long message wraps inside the column, which leaves room for the
    // scroll bar; the table scrolls when the messages outgrow it.
    dialog.m_ptblvMessagesTable->addTableColumn({"message", zvLoginCtrlText("Messages_Column", "Message"), 360});
    dialog.m_ptblvMessagesTable->setUsesAutomaticRowHeights(true);
    dialog.m_pbtnClear = std::make_shared<NSButton>(NSMakeRect(20, 15, 90, 32));
    dialog.m_pbtnClear->setTitle(zvLoginCtrlText("Messages_Clear", "Clear"));
    dialog.m_pbtnClear->setIdentifier("clear");
    dialog.m_pbtnOK = std::make_shared<NSButton>(NSMakeRect(310, 15, 90, 32));
    dialog.m_pbtnOK->setTitle(zvLoginCtrlText("Messages_Close", "Close"));
    dialog.m_pbtnOK->setIdentifier("ok");
    dialog.m_pbtnOK->setKeyEquivalent(kZVKeyReturn);
    dialog.m_ptxtNoMessages = std::make_shared<NSTextField>(NSMakeRect(30, 230, 360, 20));
    dialog.m_ptxtNoMessages->setIdentifier("noMessages");
    dialog.m_ptxtNoMessages->setEditable(false);
    dialog.m_ptxtNoMessages->setSelectable(false);
    dialog.m_ptxtNoMessages->setBordered(false);
    dialog.m_ptxtNoMessages->setDrawsBackground(false);
    dialog.m_ptxtNoMessages->setTextColor(NSColor::disabledControlTextColor());
    dialog.m_ptxtNoMessages->setStringValue(zvLoginCtrlText("Messages_None", "No messages from the server."));
    window->contentView().addSubview(dialog.m_ptblvMessagesTable);
    window->contentView().addSubview(dialog.m_ptxtNoMessages);
    window->contentView().addSubview(dialog.m_pbtnClear);
    window->contentView().addSubview(dialog.m_pbtnOK);
    // Runs after every title and string is set, so it sees the final localized texts.
    zvFitWindowToTexts(*window);
    return window;
}

void zvShowMessageDialog()
{
    if (gpMsgDlg == nullptr) {
        gpMsgDlg = std::make_unique<ZVMessageDlg>();
    }
    gpMsgDlg->zvRunMessageDlg();
}

} // namespace

ZVMessageDlg::ZVMessageDlg() : NSWindowController(kMessageDlgResource)
{
    // The static initializer registers the builder once per process, however many controllers are
    // made; the comma expression yields true so the call can initialize a static.
    static bool const registered = (zvRegisterWindowResource(kMessageDlgResource, buildMessageWindow), true);
    (void)registered;
}

ZVMessageDlg::~ZVMessageDlg()
{
    // If the window never loaded, the outlets were never built and may be null; otherwise the
    // delegate and data source that point back at this object are cleared before it goes.
    if (isWindowLoaded()) {
        window()->setDelegate(nullptr);
        m_ptblvMessagesTable->setDataSource(nullptr);
    }
}

void ZVMessageDlg::windowDidLoad()
{
    m_ptblvMessagesTable->setDataSource(this);
    m_pbtnOK->setAction([this](NSControl&) { buttonOK(); });
    m_pbtnClear->setAction([this](NSControl&) { buttonClear(); });
    window()->setDelegate(this);
}

void ZVMessageDlg::zvRunMessageDlg()
{
    NSWindow* const shown = window();
    if (shown == nullptr) {
        NSLog("ZVMessageDlgLauncher::zvShowMessageDialog: can't create ZVMessageDlg.");
        return;
    }
    // The other application is remembered only when it is in front, so that Close or the close box
    // can hand the front back to it.
    if (!NSApp->isActive()) {
        zvGetFrontAppIfNotSelf_ReleaseCurrent(m_pCurFrontMostApp);
        zvBecomeFrontMostApp();
    }
    // Centred only on the first show, so a place the user later moves it to is kept.
    if (m_bFirstRun) {
        shown->center();
        m_bFirstRun = false;
    }
    // Reloading before ordering front makes the table, the empty note and Clear match the store as
    // it is now.
    zvShowMessages();
    shown->makeKeyAndOrderFront();
    shown->makeFirstResponder(nullptr);
}

void ZVMessageDlg::buttonOK()
{
    window()->orderOut();
    zvGiveFrontBack();
}

// The messages cannot be had again, so the user confirms first, and Return
// keeps them: Cancel is the default beside the destructive Clear.
void ZVMessageDlg::buttonClear()
{
    // The client is missing until zvInit has run; the click then only logs.
    ZVMessageClientIf* const messages = gpMsgClientIf.load();
    if (messages == nullptr) {
        NSLog("ZVMessageDlg::buttonClear: gpMsgClientIf is nil. Init required.");
        return;
    }
    auto const ask =
        NSAlert::alertWithMessageText(zvLoginCtrlText("Messages_ClearAsk", "Clear all server messages?"),
                                      zvLoginCtrlText("Messages_Clear", "Clear"), zvLoginCtrlText("Cancel", "Cancel"),
                                      "", zvLoginCtrlText("Messages_ClearAskDetail", "They cannot be shown again."));
    // The buttons come in the order they were passed above: the first is Clear, the second Cancel.
    NSButton& clear = *ask->buttons()[0];
    clear.setHasDestructiveAction(true);
    clear.setKeyEquivalent("");
    ask->buttons()[1]->setKeyEquivalent(kZVKeyReturn);
    // Only the Clear button's return goes on; Cancel leaves the list untouched.
    if (ask->runModal() != NSAlertDefaultReturn)
        return;
    messages->zvClearMsgs();
    zvShowMessages();
}

// The list as the store holds it; the note stands in for an empty one,
// where Clear has nothing to do.
void ZVMessageDlg::zvShowMessages()
{
    m_ptblvMessagesTable->reloadData();
    // Counted after reloadData, so both an empty client and a missing one (which reports 0 rows)
    // show the note and disable Clear.
    bool const empty = m_ptblvMessagesTable->numberOfRows() == 0;
    m_ptxtNoMessages->setHidden(!empty);
    m_pbtnClear->setEnabled(!empty);
}

void ZVMessageDlg::windowWillClose(NSWindow&)
{
    zvGiveFrontBack();
}

void ZVMessageDlg::zvGiveFrontBack()
{
    zvMakeFrontMostApp_ReleaseAppObj(m_pCurFrontMostApp);
}

// The table asks for this on every reload; nothing is cached here, so the count always comes from
// the client.
NSInteger ZVMessageDlg::numberOfRowsInTableView(NSTableView&)
{
    ZVMessageClientIf* const messages = gpMsgClientIf.load();
    if (messages == nullptr) {
        NSLog("ZVMessageDlg::numberOfRowsInTableView: gpMsgClientIf is nil. Init required.");
        return 0;
    }
    return messages->zvGetMsgCount();
}

std::string ZVMessageDlg::objectValueForTableColumn(NSTableView&, NSTableColumn const&, NSInteger row)
{
    ZVMessageClientIf* const messages = gpMsgClientIf.load();
    if (messages == nullptr) {
        NSLog("ZVMessageDlg::objectValueForTableColumn: gpMsgClientIf is nil. Init required.");
        return {};
    }
    std::string text;
    // The row is narrowed to int for the client; the text starts empty in case the client fills
    // nothing in.
    messages->zvGetMsgAtIndex(static_cast<int>(row), text);
    return text;
}

void ZVMessageDlgLauncher::zvInit(ZVMessageClientIf* messages)
{
    // The client is stored before the flag is raised, so a show request that sees the flag also
    // finds the client.
    gpMsgClientIf.store(messages);
    gpMessageDlgLauncher.store(true);
}

void ZVMessageDlgLauncher::zvTerminate()
{
    gpMessageDlgLauncher.store(false);
    // Destroying the controller runs its destructor, which unhooks the delegate and the data
    // source.
    gpMsgDlg.reset();
}

void ZVMessageDlgLauncher::zvExecSelectorForMsgDlg()
{
    if (!gpMessageDlgLauncher.load()) {
        NSLog("ZVMessageDlgLauncher::zvExecSelectorForMsgDlg: gpMessageDlgLauncher is nil. Init required.");
        return;
    }
    // false: the caller goes on at once and does not wait for the window.
    performSelectorOnMainThread(zvShowMessageDialog, false);
}

ZVMessageDlg* ZVMessageDlgLauncher::zvWindowController()
{
    return gpMsgDlg.get();
}

void zvExecSelectorForMsgDlg()
{
    ZVMessageDlgLauncher::zvExecSelectorForMsgDlg();
}
