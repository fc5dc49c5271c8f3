#pragma once
// The billing-code search window over a billing-code prompt: searches the
// user's codes page by page and hands the chosen one back. Main thread only.
#include "AppKit.h"
#include "ZVBCSearch.h"

#include <memory>

class ZVBCSearchDlg : public NSWindowController,
                      public NSTableViewDataSource,
                      public NSTableViewDelegate,
                      public NSWindowDelegate
{
public:
    ZVBCSearchDlg();
    ~ZVBCSearchDlg() override;

    // Runs the window modally: 0 when a code was chosen, -1 otherwise.
    NSModalResponse zvRunModal_BCSearch_Dlg(ZVPrintJobDialogsIf& model);
    // The chosen code (a copy that outlives the window).
    std::string zvGetBCSelected() const { return m_chosen; }

    void buttonSearch();
    void buttonMoreBCs();
    void buttonOK();
    void buttonCancel();
    void doubleClickRow();

    NSInteger numberOfRowsInTableView(NSTableView& tableView) override;
    std::string objectValueForTableColumn(NSTableView& tableView, NSTableColumn const& column, NSInteger row) override;
    void tableViewSelectionDidChange(NSTableView& tableView) override;
    void windowWillClose(NSWindow& window) override;

    // Outlets of the window resource.
    std::shared_ptr<NSMatrix> m_pmtrxBCSearchMode;
    std::shared_ptr<NSMatrix> m_pmtrxBCSearchField;
    std::shared_ptr<NSTextField> m_ptxtBCSearchCriteria;
    std::shared_ptr<NSTableView> m_ptblFoundBillingCodes;
    std::shared_ptr<NSButton> m_pbttnSearch;
    std::shared_ptr<NSButton> m_pbtnMoreBCs;
    std::shared_ptr<NSButton> m_pbttnOK;
    std::shared_ptr<NSButton> m_pbttnCancel;
    std::shared_ptr<NSTextField> m_plblMode;
    std::shared_ptr<NSTextField> m_plblField;
    std::shared_ptr<NSTextField> m_plblCriteria;

protected:
    void windowDidLoad() override;

private:
    void zvChooseRow(NSInteger row);
    void zvStop(NSModalResponse code);
    void zvAdjustAfterSearch();
    void zvAdjustAfterSelection();

    std::unique_ptr<ZVBCSearch> m_search;
    std::string m_chosen;
};
