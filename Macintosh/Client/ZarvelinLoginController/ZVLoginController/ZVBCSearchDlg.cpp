/*
 * Builds the billing-code search window in code and runs it modally over a ZVBCSearch. The builder
 * is registered once as a window resource and fills this controller's outlets; windowDidLoad then
 * wires the actions and makes the controller the table's data source and delegate. Search and More
 * drive the ZVBCSearch and reload the table; OK or a double click copies the chosen code and stops
 * the run with 0, Cancel stops it with -1. Closing the window, by any path, closes the search's
 * server enumeration.
 */
#include "ZVBCSearchDlg.h"

#include "ZVRoomForTexts.h"
#include "zvCFStringUtils.h"

namespace {

constexpr char const* kBCSearchDlgResource = "ZVBCSearchDlg";

std::shared_ptr<NSTextField> makeLabel(NSRect frame, std::string text, std::string identifier)
{
    auto label = std::make_shared<NSTextField>(frame);
    label->setStringValue(std::move(text));
    label->setIdentifier(std::move(identifier));
    label->setEditable(false);
    label->setSelectable(false);
    label->setBordered(false);
    label->setDrawsBackground(false);
    return label;
}

std::shared_ptr<NSButton> makeButton(NSRect frame, std::string title, std::string identifier)
{
    auto button = std::make_shared<NSButton>(frame);
    button->setTitle(std::move(title));
    button->setIdentifier(std::move(identifier));
    return button;
}

std::shared_ptr<NSMatrix> makeMatrix(NSRect frame, std::string first, std::string second, std::string identifier)
{
    // The tags are what the controller reads: mode 1 is Contains and 2 is Begins with; field 1 is
    // Code and 2 is Description.
    auto matrix = std::make_shared<NSMatrix>(
        frame, std::vector<NSButtonCell>{{std::move(first), 1, true}, {std::move(second), 2, true}});
    matrix->setIdentifier(std::move(identifier));
    return matrix;
}

// The two choices sit side by side, so that the window stays low enough
// for a laptop screen at large text.
void buildControls(ZVBCSearchDlg& d)
{
    d.m_plblMode =
        makeLabel(NSMakeRect(20, 290, 200, 20), zvLoginCtrlText("BCSearch_Mode", "Search mode:"), "modeLabel");
    d.m_pmtrxBCSearchMode = makeMatrix(NSMakeRect(40, 240, 200, 50), zvLoginCtrlText("BCSearch_Contains", "Contains"),
                                       zvLoginCtrlText("BCSearch_BeginsWith", "Begins with"), "mode");
    d.m_plblField =
        makeLabel(NSMakeRect(250, 290, 210, 20), zvLoginCtrlText("BCSearch_Field", "Search in:"), "fieldLabel");
    d.m_pmtrxBCSearchField = makeMatrix(NSMakeRect(270, 240, 190, 50), zvLoginCtrlText("BCSearch_Code", "Code"),
                                        zvLoginCtrlText("BCSearch_Description", "Description"), "field");
    d.m_plblCriteria =
        makeLabel(NSMakeRect(20, 205, 120, 20), zvLoginCtrlText("BCSearch_Criteria", "Search for:"), "criteriaLabel");
    d.m_ptxtBCSearchCriteria = std::make_shared<NSTextField>(NSMakeRect(140, 203, 220, 24));
    d.m_ptxtBCSearchCriteria->setIdentifier("criteria");
    d.m_pbttnSearch = makeButton(NSMakeRect(370, 200, 90, 32), zvLoginCtrlText("BCSearch_Search", "Search"), "search");
    d.m_ptblFoundBillingCodes = std::make_shared<NSTableView>(NSMakeRect(20, 60, 440, 130));
    d.m_ptblFoundBillingCodes->setIdentifier("codes");
    // "name" and "description" are the identifiers ZVBCSearch::zvCell matches, so renaming either
    // one leaves that column empty.
    d.m_ptblFoundBillingCodes->addTableColumn({"name", zvLoginCtrlText("BCSearch_Code", "Code"), 150});
    // A long description wraps inside its column, clear of the scroll bar.
    d.m_ptblFoundBillingCodes->addTableColumn(
        {"description", zvLoginCtrlText("BCSearch_Description", "Description"), 270});
    d.m_ptblFoundBillingCodes->setUsesAutomaticRowHeights(true);
    d.m_pbtnMoreBCs = makeButton(NSMakeRect(20, 15, 90, 32), zvLoginCtrlText("BCSearch_More", "More"), "more");
    d.m_pbttnCancel = makeButton(NSMakeRect(270, 15, 90, 32), zvLoginCtrlText("Cancel", "Cancel"), "cancel");
    // Escape cancels and Return presses OK, as long as OK is enabled.
    d.m_pbttnCancel->setKeyEquivalent(kZVKeyEscape);
    d.m_pbttnOK = makeButton(NSMakeRect(370, 15, 90, 32), zvLoginCtrlText("OK", "OK"), "ok");
    d.m_pbttnOK->setKeyEquivalent(kZVKeyReturn);
}

std::shared_ptr<NSWindow> buildSearchWindow(NSWindowController& owner)
{
    // The reference cast throws std::bad_cast when the owner is not a ZVBCSearchDlg.
    auto& dialog = dynamic_cast<ZVBCSearchDlg&>(owner);
    auto window = std::make_shared<NSWindow>(NSMakeSize(480, 325), kBCSearchDlgResource);
    window->setTitle(zvLoginCtrlText("BCSearch_Title", "Billing Code Search"));
    // The controls must exist before the loop below adds them, and the list's order is the order
    // of the subviews.
    buildControls(dialog);
    for (std::shared_ptr<NSView> const& view : std::initializer_list<std::shared_ptr<NSView>>{
             dialog.m_plblMode, dialog.m_pmtrxBCSearchMode, dialog.m_plblField, dialog.m_pmtrxBCSearchField,
             dialog.m_plblCriteria, dialog.m_ptxtBCSearchCriteria, dialog.m_pbttnSearch, dialog.m_ptblFoundBillingCodes,
             dialog.m_pbtnMoreBCs, dialog.m_pbttnCancel, dialog.m_pbttnOK}) {
        window->contentView().addSubview(view);
    }
    // Runs after every view has been added, so it measures all of the texts.
    zvFitWindowToTexts(*window);
    return window;
}

} // namespace

ZVBCSearchDlg::ZVBCSearchDlg() : NSWindowController(kBCSearchDlgResource)
{
    // The static local makes the registration run once per process, on the first construction; the
    // comma operator gives the flag its value.
    static bool const registered = (zvRegisterWindowResource(kBCSearchDlgResource, buildSearchWindow), true);
    (void)registered;
}

ZVBCSearchDlg::~ZVBCSearchDlg()
{
    // Only a loaded window has outlets. Since the views are shared pointers and may outlive this
    // controller, the delegate and data-source pointers to it are removed here.
    if (isWindowLoaded()) {
        window()->setDelegate(nullptr);
        m_ptblFoundBillingCodes->setDataSource(nullptr);
        m_ptblFoundBillingCodes->setDelegate(nullptr);
    }
}

void ZVBCSearchDlg::windowDidLoad()
{
    // The window opens set to Contains and to Description.
    m_pmtrxBCSearchMode->selectCellWithTag(1);
    m_pmtrxBCSearchField->selectCellWithTag(2);
    m_ptblFoundBillingCodes->setDataSource(this);
    m_ptblFoundBillingCodes->setDelegate(this);
    m_ptblFoundBillingCodes->setDoubleAction([this](NSControl&) { doubleClickRow(); });
    // The table stays disabled until a search finds something.
    m_ptblFoundBillingCodes->setEnabled(false);
    m_pbttnSearch->setAction([this](NSControl&) { buttonSearch(); });
    m_pbtnMoreBCs->setAction([this](NSControl&) { buttonMoreBCs(); });
    m_pbttnOK->setAction([this](NSControl&) { buttonOK(); });
    m_pbttnCancel->setAction([this](NSControl&) { buttonCancel(); });
    window()->setDelegate(this);
    zvAdjustAfterSearch();
}

NSModalResponse ZVBCSearchDlg::zvRunModal_BCSearch_Dlg(ZVPrintJobDialogsIf& model)
{
    // m_search must exist before window() loads the window, because windowDidLoad reaches it
    // through zvAdjustAfterSearch. Each run replaces the previous search, and destroying the old
    // one closes its enumeration.
    m_search = std::make_unique<ZVBCSearch>(model);
    NSWindow* const shown = window();
    if (shown == nullptr) {
        // When no window could be made, the result is -1 and nothing was shown.
        return -1;
    }
    shown->center();
    shown->makeKeyAndOrderFront();
    NSModalResponse const code = NSApp->runModalForWindow(*shown);
    // A window still visible means the run ended without zvStop; closing it here still runs
    // windowWillClose.
    if (shown->isVisible()) {
        shown->close(); // the run ended by termination
    }
    // Any code other than 0 is reported as -1.
    return code == 0 ? 0 : -1;
}

void ZVBCSearchDlg::buttonSearch()
{
    m_ptblFoundBillingCodes->deselectAll();
    NSButtonCell const* const mode = m_pmtrxBCSearchMode->selectedCell();
    NSButtonCell const* const field = m_pmtrxBCSearchField->selectedCell();
    // With no cell selected, the search is anywhere (Contains) and not by code (Description), the
    // same as the window's defaults.
    m_search->zvSearch(m_ptxtBCSearchCriteria->stringValue(), mode == nullptr || mode->tag != 2,
                       field != nullptr && field->tag == 1);
    m_ptblFoundBillingCodes->setEnabled(m_search->zvTableEnabled());
    m_ptblFoundBillingCodes->reloadData();
    // A new search clears the selection, so OK starts disabled.
    zvAdjustAfterSearch();
}

void ZVBCSearchDlg::buttonMoreBCs()
{
    // Matches the More button's enabled state, so a stray call does nothing.
    if (m_search->zvEnumId() == 0) {
        return;
    }
    m_search->zvMore();
    m_ptblFoundBillingCodes->reloadData();
    // Re-reads the selection rather than disabling OK as a new search does, since paging appends
    // rows instead of replacing them.
    zvAdjustAfterSelection();
}

void ZVBCSearchDlg::buttonOK()
{
    // With no row selected, zvChoose receives a negative row, returns false, and the window stays
    // open.
    zvChooseRow(m_ptblFoundBillingCodes->selectedRow());
}

void ZVBCSearchDlg::doubleClickRow()
{
    // A double click outside any row gives a row that zvChoose rejects.
    zvChooseRow(m_ptblFoundBillingCodes->clickedRow());
}

void ZVBCSearchDlg::buttonCancel()
{
    zvStop(-1);
}

void ZVBCSearchDlg::zvChooseRow(NSInteger row)
{
    // The code is copied before the window closes, so zvGetBCSelected still has it after the run
    // ends.
    if (m_search->zvChoose(static_cast<int>(row))) {
        m_chosen = m_search->zvGetBCSelected();
        zvStop(0);
    }
}

void ZVBCSearchDlg::zvStop(NSModalResponse code)
{
    // The modal run stops first, then closing the window runs windowWillClose, which closes the
    // enumeration.
    NSApp->stopModalWithCode(code);
    window()->close();
}

void ZVBCSearchDlg::zvAdjustAfterSearch()
{
    m_pbttnOK->setEnabled(false);
    m_pbtnMoreBCs->setEnabled(m_search != nullptr && m_search->zvMoreEnabled());
}

void ZVBCSearchDlg::zvAdjustAfterSelection()
{
    m_pbttnOK->setEnabled(m_ptblFoundBillingCodes->selectedRow() >= 0);
    m_pbtnMoreBCs->setEnabled(m_search->zvMoreEnabled());
}

NSInteger ZVBCSearchDlg::numberOfRowsInTableView(NSTableView&)
{
    // Before a run has made a search, the table has no rows.
    return m_search == nullptr ? 0 : static_cast<NSInteger>(m_search->zvRows().size());
}

std::string ZVBCSearchDlg::objectValueForTableColumn(NSTableView&, NSTableColumn const& column, NSInteger row)
{
    return m_search == nullptr ? std::string() : m_search->zvCell(static_cast<int>(row), column.identifier);
}

void ZVBCSearchDlg::tableViewSelectionDidChange(NSTableView&)
{
    zvAdjustAfterSelection();
}

void ZVBCSearchDlg::windowWillClose(NSWindow&)
{
    if (m_search != nullptr) {
        m_search->zvClose();
    }
}
