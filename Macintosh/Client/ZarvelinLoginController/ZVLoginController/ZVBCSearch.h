#pragma once
// The state behind the billing-code search window: the rows found so far,
// the server's enumeration that gives further pages, and the chosen code.
// The chosen code is a copy, so it outlives the rows and the window.
// Closing abandons an open enumeration on the server. Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "ZVPrintJobDialogsIf.h"

struct ZVBillingCodeRow
{
    std::string name;
    std::string description;
};

class ZVBCSearch
{
public:
    explicit ZVBCSearch(ZVPrintJobDialogsIf& model) : m_model(model) {}
    ~ZVBCSearch() { zvClose(); }
    ZVBCSearch(ZVBCSearch const&) = delete;
    ZVBCSearch& operator=(ZVBCSearch const&) = delete;

    // A new search replaces the rows; with nothing found one row says so
    // and the table is disabled.
    void zvSearch(std::string const& text, bool anywhere, bool byCode);
    // Appends the next page; does nothing once the last page came.
    void zvMore();
    // Takes the row's code as the choice; false for a row outside the list.
    bool zvChoose(int row);
    void zvClose();

    std::vector<ZVBillingCodeRow> const& zvRows() const { return m_rows; }
    // The row's value for a column identifier ("name" or "description");
    // empty outside the list.
    std::string zvCell(int row, std::string const& column) const;
    bool zvTableEnabled() const { return m_tableEnabled; }
    bool zvMoreEnabled() const { return m_enumId != 0; }
    std::uint32_t zvEnumId() const { return m_enumId; }
    std::string const& zvGetBCSelected() const { return m_selected; }

private:
    void appendRows(CFArrayRef list);

    ZVPrintJobDialogsIf& m_model;
    std::uint32_t m_enumId = 0;
    std::vector<ZVBillingCodeRow> m_rows;
    bool m_tableEnabled = false;
    std::string m_selected;
};
