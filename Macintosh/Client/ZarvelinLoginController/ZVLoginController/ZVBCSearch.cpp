/*
 * Holds one billing-code search: the rows shown, the server enumeration that yields further pages,
 * and the chosen code. zvSearch replaces the rows from a first fetch through the model, zvMore
 * appends pages while m_enumId is non-zero, zvChoose copies a row's name, and zvClose deletes the
 * enumeration on the server. A non-zero m_enumId both enables More and marks an enumeration that
 * zvClose must delete.
 */
#include "ZVBCSearch.h"

#include "ZVCF_Util.h"
#include "zvCFStringUtils.h"

namespace {

std::string stringOf(CFDictionaryRef row, CFStringRef key)
{
    std::string text;
    zvGetUTF8String(ZVCF_Util::getString(row, key, false), text);
    return text;
}

} // namespace

void ZVBCSearch::zvSearch(std::string const& text, bool anywhere, bool byCode)
{
    m_rows.clear();
    zvCFRef<CFStringRef> const criteria(zvCFAssume,
                                        CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8));
    zvCFRef<CFArrayRef> list;
    // The fetch sets m_enumId through its out-parameter; zero means no further page can be asked
    // for.
    m_enumId = 0;
    // A successful fetch with a non-null but empty list still enables the table, which then shows
    // no rows at all.
    m_tableEnabled = m_model.FetchBillingCodes(criteria.get(), anywhere, byCode, list, m_enumId) && list;
    if (m_tableEnabled) {
        appendRows(list.get());
    } else {
        // This placeholder row has an empty description, and zvChoose refuses it because the table
        // stays disabled.
        m_rows.push_back({zvLoginCtrlText("BCSearch_NoneFound", "No billing codes were found."), ""});
    }
}

void ZVBCSearch::zvMore()
{
    if (m_enumId == 0) {
        return;
    }
    zvCFRef<CFArrayRef> list;
    bool more = false;
    bool const gotPage = m_model.FetchMoreBillingCodes(m_enumId, list, more) && list;
    if (gotPage) {
        appendRows(list.get());
    }
    // A failed fetch or the last page sets m_enumId to zero, which disables More; zvDeleteEnum is
    // not called on this path.
    if (!gotPage || !more) {
        m_enumId = 0;
    }
}

bool ZVBCSearch::zvChoose(int row)
{
    // Besides range-checking, this refuses the placeholder row, because with nothing found the
    // table is disabled.
    if (!m_tableEnabled || row < 0 || static_cast<std::size_t>(row) >= m_rows.size()) {
        return false;
    }
    m_selected = m_rows[static_cast<std::size_t>(row)].name;
    return true;
}

void ZVBCSearch::zvClose()
{
    // Zeroing after the delete makes a second close, or the destructor after windowWillClose, do
    // nothing.
    if (m_enumId != 0) {
        m_model.zvDeleteEnum(m_enumId);
        m_enumId = 0;
    }
}

std::string ZVBCSearch::zvCell(int row, std::string const& column) const
{
    if (row < 0 || static_cast<std::size_t>(row) >= m_rows.size()) {
        return {};
    }
    auto const& found = m_rows[static_cast<std::size_t>(row)];
    if (column == "name") {
        return found.name;
    }
    // Any column identifier other than "name" or "description" yields an empty string.
    return column == "description" ? found.description : std::string();
}

void ZVBCSearch::appendRows(CFArrayRef list)
{
    for (CFIndex i = 0; i < CFArrayGetCount(list); ++i) {
        auto const row = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(list, i));
        // Entries that are null or are not dictionaries are skipped, so the row count can be lower
        // than the page's count.
        if (row == nullptr || CFGetTypeID(row) != CFDictionaryGetTypeID()) {
            continue;
        }
        m_rows.push_back({stringOf(row, CFSTR("name")), stringOf(row, CFSTR("description"))});
    }
}
