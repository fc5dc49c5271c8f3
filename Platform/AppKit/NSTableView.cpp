/*
 * Implements a table control that keeps its columns, a cached row count, and the selected and
 * clicked rows. The data source is asked for the count only in reloadData and for cells only in
 * zvCellText. Every change that affects what the table shows calls zvDidChange, and every
 * selection change goes through zvChangeSelection.
 */
#include "NSTableView.h"

void NSTableView::addTableColumn(NSTableColumn column)
{
    m_columns.push_back(std::move(column));
    zvDidChange();
}

void NSTableView::setUsesAutomaticRowHeights(bool automatic)
{
    m_automaticRowHeights = automatic;
    zvDidChange();
}

void NSTableView::reloadData()
{
    NSInteger const rows = m_dataSource != nullptr ? m_dataSource->numberOfRowsInTableView(*this) : 0;
    // A negative count from the data source is clamped to 0.
    m_rows = rows < 0 ? 0 : rows;
    if (m_selectedRow >= m_rows)
        zvChangeSelection(-1);
    zvDidChange();
}

std::string NSTableView::zvCellText(NSInteger column, NSInteger row)
{
    // Out-of-range cells return "" without asking the data source.
    if (m_dataSource == nullptr || column < 0 || column >= static_cast<NSInteger>(m_columns.size()) || row < 0 ||
        row >= m_rows)
        return {};
    return m_dataSource->objectValueForTableColumn(*this, m_columns[static_cast<std::size_t>(column)], row);
}

void NSTableView::deselectAll()
{
    zvChangeSelection(-1);
}

void NSTableView::zvChangeSelection(NSInteger row)
{
    // Selecting the row that is already selected, or deselecting when nothing is selected, neither
    // redraws nor tells the delegate.
    if (row == m_selectedRow)
        return;
    m_selectedRow = row;
    zvDidChange();
    if (m_delegate != nullptr)
        m_delegate->tableViewSelectionDidChange(*this);
}

bool NSTableView::zvUserClickRow(NSInteger row)
{
    if (!isEnabled() || isHiddenOrHasHiddenAncestor())
        return false;
    // A click below the last row lands on empty space and clears the selection.
    m_clickedRow = row >= 0 && row < m_rows ? row : -1;
    zvChangeSelection(m_clickedRow);
    return true;
}

bool NSTableView::zvUserDoubleClickRow(NSInteger row)
{
    if (!zvUserClickRow(row))
        return false;
    if (m_doubleAction) {
        // The action is copied before it is called, so it can replace the double action without
        // destroying the function that is running.
        NSAction const action = m_doubleAction;
        action(*this);
    }
    return true;
}
