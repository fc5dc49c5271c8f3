#pragma once
// A table of text cells. Rows come from a data source asked on
// reloadData (the table keeps the row count it was told and asks for the
// cells it shows); the delegate hears of selection changes. Both are
// not owned. A disabled table takes no clicks.
#include "NSControl.h"

#include <string>
#include <vector>

class NSTableView;

struct NSTableColumn
{
    std::string identifier;
    std::string title;
    CGFloat width = 100;
};

class NSTableViewDataSource
{
public:
    virtual ~NSTableViewDataSource() = default;
    virtual NSInteger numberOfRowsInTableView(NSTableView& tableView) = 0;
    virtual std::string objectValueForTableColumn(NSTableView& tableView, NSTableColumn const& column,
                                                  NSInteger row) = 0;
};

class NSTableViewDelegate
{
public:
    virtual ~NSTableViewDelegate() = default;
    virtual void tableViewSelectionDidChange(NSTableView&) {}
};

class NSTableView : public NSControl
{
public:
    using NSControl::NSControl;
    char const* zvClassName() const override { return "NSTableView"; }

    void addTableColumn(NSTableColumn column);
    std::vector<NSTableColumn> const& tableColumns() const { return m_columns; }

    void setDataSource(NSTableViewDataSource* source) { m_dataSource = source; }
    NSTableViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(NSTableViewDelegate* delegate) { m_delegate = delegate; }
    void setDoubleAction(NSAction action) { m_doubleAction = std::move(action); }
    // With automatic row heights a cell's text wraps at its column's width
    // and each row is as high as its tallest cell; otherwise every row is
    // one line high and a longer text is cut at the end.
    bool usesAutomaticRowHeights() const { return m_automaticRowHeights; }
    void setUsesAutomaticRowHeights(bool automatic);

    // Asks the data source for the row count again; a selection past the
    // new end is dropped.
    void reloadData();
    NSInteger numberOfRows() const { return m_rows; }
    // The cell's text from the data source ("" outside the table).
    std::string zvCellText(NSInteger column, NSInteger row);

    // -1 when no row is selected.
    NSInteger selectedRow() const { return m_selectedRow; }
    void deselectAll();
    // The row of the last click or double click, -1 when that was below
    // the rows.
    NSInteger clickedRow() const { return m_clickedRow; }

    // The user's click on a row (past the end: a click on empty space);
    // the delegate hears of a changed selection. False when disabled.
    bool zvUserClickRow(NSInteger row);
    // A double click: as a click, then the double action.
    bool zvUserDoubleClickRow(NSInteger row);

private:
    void zvChangeSelection(NSInteger row);

    std::vector<NSTableColumn> m_columns;
    NSTableViewDataSource* m_dataSource = nullptr;
    NSTableViewDelegate* m_delegate = nullptr;
    NSAction m_doubleAction;
    bool m_automaticRowHeights = false;
    NSInteger m_rows = 0;
    NSInteger m_selectedRow = -1;
    NSInteger m_clickedRow = -1;
};
