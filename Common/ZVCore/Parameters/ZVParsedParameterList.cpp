/*
 * Holds one level of a parsed parameter list as a map from name to Data. Each entry is a value
 * (its text plus a wide copy made when it is added), an empty element, or an owned child list. The
 * parser fills the map through AddValue, AddEmpty and AddSublist. The Get overloads look an entry
 * up through find and its kind checks, then convert the stored text on every call. Wide-name
 * overloads convert the name to UTF-8 and call the narrow form. Names and values are kept as
 * pointers, so the text they point into must outlive the list.
 */
#include "ZVParsedParameterList.h"

#include "ZVResultCodes.h"
#include "ZVStringConv.h"
#include "ZVTrace.h"
#include "ZVWireText.h"

#include <cstdlib>
#include <cstring>
#include <locale>
#include <new>
#include <sstream>
#include <strings.h>

namespace {

bool isCanonicalBool(char const* text)
{
    // "0" and "-1" must match exactly, while "true" and "false" match in any case.
    return std::strcmp(text, "0") == 0 || std::strcmp(text, "-1") == 0 || ::strcasecmp(text, "true") == 0 ||
           ::strcasecmp(text, "false") == 0;
}

void traceOddBool(char const* name, char const* value, bool parsed)
{
    ZVTrace record(true);
    record << eZVSeverityWarning;
    // The message is built only when tracing is on; log is called either way.
    if (record.isTracing())
        record << L"Failed to correctly parse ZVParsedParameterList boolean value. " << L"Parameter name: '"
               << A2Wstring(name) << L"', " << L"parameter value: '" << A2Wstring(value) << L"', " << L"parsed as: "
               << (parsed ? L"true" : L"false") << L" " << L"(possible values would be '0', '-1', 'true' or 'false')";
    record.log();
}

// A whole number read from the start (blanks and a sign first, any text
// after it left alone) that is not 0. Neither end nor range needs a check:
// a text without a number reads as 0, and one too large for a long reads
// as its limit, which is not 0 either.
bool leadsWithNonZeroNumber(char const* text)
{
    return std::strtol(text, nullptr, 10) != 0;
}

bool readUnsignedLong(char const* text, unsigned long& value)
{
    std::istringstream stream(text);
    stream.imbue(std::locale::classic());
    // The classic locale keeps digit grouping out; reading stops at the first non-digit, so "12ab"
    // gives 12 while "ab" fails.
    stream >> value;
    return !stream.fail();
}

} // namespace

// Every empty entry shares this list, so an empty element read as a sublist gives an empty list
// and read as text gives "".
ZVParsedParameterList const ZVParsedParameterList::s_EmptyList;
char const* const ZVParsedParameterList::s_pszEmptyString = "";

bool ZVszFieldCompare::operator()(char const* a, char const* b) const
{
    // Two keys are the same entry when neither compares less, so zvCompareFieldNames decides which
    // names count as duplicates.
    return zvCompareFieldNames(a, b) < 0;
}

ZVParsedParameterList::Data::Data(int kind, char const* value, ZVParsedParameterList const* sublist)
    : kind(kind), value(value), sublist(sublist), wide(1, 1)
{
}

ZVParsedParameterList::Data::~Data()
{
    // Only sublist entries own their list; empty entries point at the shared s_EmptyList, which
    // must not be deleted.
    if (kind == eKindSublist)
        delete sublist;
}

wchar_t const* ZVParsedParameterList::Data::wideText() const
{
    // Gives L"" when no wide text was stored.
    return wide.length() != 0 ? reinterpret_cast<wchar_t const*>(wide.data()) : L"";
}

int ZVParsedParameterList::AddValue(char const* name, char const* value)
{
    // try_emplace keeps the first entry under a name and leaves the map unchanged for a second.
    auto const [entry, inserted] = m_entries.try_emplace(name, eKindValue, value, nullptr);
    if (!inserted)
        return eRC_ParamDuplicateName;
    // A value whose UTF-8 cannot be converted is removed again and reported with the
    // duplicate-name code, so a failed add leaves no entry.
    if (UTF8ToWChar(value, entry->second.wide) != eRC_Success) {
        m_entries.erase(entry);
        return eRC_ParamDuplicateName;
    }
    return eRC_Success;
}

int ZVParsedParameterList::AddEmpty(char const* name)
{
    bool const inserted = m_entries.try_emplace(name, eKindEmpty, s_pszEmptyString, &s_EmptyList).second;
    return inserted ? int(eRC_Success) : int(eRC_ParamDuplicateName);
}

int ZVParsedParameterList::AddSublist(char const* name, std::unique_ptr<ZVParsedParameterList> sublist)
{
    // The entry is inserted with a null list and takes ownership only after the insert succeeds;
    // on a duplicate, the unique_ptr deletes the unused list when this returns.
    auto const [entry, inserted] = m_entries.try_emplace(name, eKindSublist, nullptr, nullptr);
    if (!inserted)
        return eRC_ParamDuplicateName;
    entry->second.sublist = sublist.release();
    return eRC_Success;
}

void ZVParsedParameterList::Clear()
{
    // Destroying each Data deletes its sublist, so the whole subtree goes.
    m_entries.clear();
}

int ZVParsedParameterList::find(char const* name, Data const*& data) const
{
    if (name == nullptr)
        return eRC_InvalidArgument;
    auto const found = m_entries.find(name);
    if (found == m_entries.end())
        return eRC_ParamNameNotFound;
    data = &found->second;
    return eRC_Success;
}

int ZVParsedParameterList::findValue(char const* name, Data const*& data) const
{
    int const result = find(name, data);
    // Empty entries pass both findValue and findSublist; only the other full kind is refused.
    return result == eRC_Success && data->kind == eKindSublist ? int(eRC_ParamWrongKind) : result;
}

int ZVParsedParameterList::findSublist(char const* name, Data const*& data) const
{
    int const result = find(name, data);
    return result == eRC_Success && data->kind == eKindValue ? int(eRC_ParamWrongKind) : result;
}

int ZVParsedParameterList::Get(char const* name, bool& value) const
{
    Data const* data = nullptr;
    int const result = findValue(name, data);
    if (result != eRC_Success)
        return result;
    // Example: "2" reads as true and is traced, "yes" reads as false and is traced, and "TRUE"
    // reads as true with no trace.
    value = leadsWithNonZeroNumber(data->value) || ::strcasecmp(data->value, "true") == 0;
    if (!isCanonicalBool(data->value))
        traceOddBool(name, data->value, value);
    return eRC_Success;
}

int ZVParsedParameterList::Get(char const* name, long& value) const
{
    Data const* data = nullptr;
    int const result = findValue(name, data);
    if (result == eRC_Success)
        value = std::strtol(data->value, nullptr, 10);
    return result;
}

int ZVParsedParameterList::Get(char const* name, long long& value) const
{
    Data const* data = nullptr;
    int const result = findValue(name, data);
    if (result == eRC_Success)
        value = std::strtoll(data->value, nullptr, 10);
    return result;
}

int ZVParsedParameterList::Get(char const* name, unsigned long& value) const
{
    Data const* data = nullptr;
    int const result = findValue(name, data);
    if (result == eRC_Success)
        value = std::strtoul(data->value, nullptr, 10);
    return result;
}

int ZVParsedParameterList::Get(char const* name, unsigned long long& value) const
{
    Data const* data = nullptr;
    int const result = findValue(name, data);
    if (result == eRC_Success)
        value = std::strtoull(data->value, nullptr, 10);
    return result;
}

int ZVParsedParameterList::Get(char const* name, double& value) const
{
    Data const* data = nullptr;
    int const result = findValue(name, data);
    if (result == eRC_Success)
        value = std::strtod(data->value, nullptr);
    return result;
}

int ZVParsedParameterList::Get(char const* name, char const*& value) const
{
    Data const* data = nullptr;
    int const result = findValue(name, data);
    // Points into the parser's copy of the text.
    if (result == eRC_Success)
        value = data->value;
    return result;
}

int ZVParsedParameterList::Get(char const* name, wchar_t const*& value) const
{
    Data const* data = nullptr;
    int const result = findValue(name, data);
    if (result == eRC_Success)
        value = data->wideText();
    return result;
}

int ZVParsedParameterList::Get(char const* name, ZVParsedParameterListIf const*& sublist) const
{
    Data const* data = nullptr;
    int const result = findSublist(name, data);
    // For an empty entry this is the shared empty list.
    if (result == eRC_Success)
        sublist = data->sublist;
    return result;
}

int ZVParsedParameterList::Get(char const* name, std::vector<unsigned long>& values) const
{
    Data const* data = nullptr;
    // Uses find rather than findSublist, so an empty element is refused here as the wrong kind.
    int const result = find(name, data);
    if (result != eRC_Success)
        return result;
    if (data->kind != eKindSublist)
        return eRC_ParamWrongKind;
    // Items come in map order, not text order; empty entries and nested sublists are skipped.
    for (auto const& [itemName, item] : data->sublist->m_entries) {
        if (item.kind != eKindValue)
            continue;
        unsigned long number = 0;
        // Numbers read before a failure stay appended, and values is never cleared first.
        if (!readUnsignedLong(item.value, number))
            return eRC_ParamWrongKind;
        values.push_back(number);
    }
    return eRC_Success;
}

template <typename T>
int ZVParsedParameterList::getByWideName(wchar_t const* name, T& value) const
{
    if (name == nullptr)
        return eRC_InvalidArgument;
    // The converted name lives until Get returns; the results point into the list, not into this
    // buffer.
    ZVIOBuffer utf8(ZVIOBuffer::kDefaultInitialSize, ZVIOBuffer::kDefaultGrowthStep);
    int const result = WCharToUTF8(name, utf8);
    if (result != eRC_Success)
        return result;
    return Get(reinterpret_cast<char const*>(utf8.data()), value);
}

int ZVParsedParameterList::Get(wchar_t const* name, bool& value) const
{
    return getByWideName(name, value);
}
int ZVParsedParameterList::Get(wchar_t const* name, long& value) const
{
    return getByWideName(name, value);
}
int ZVParsedParameterList::Get(wchar_t const* name, long long& value) const
{
    return getByWideName(name, value);
}
int ZVParsedParameterList::Get(wchar_t const* name, unsigned long& value) const
{
    return getByWideName(name, value);
}
int ZVParsedParameterList::Get(wchar_t const* name, unsigned long long& value) const
{
    return getByWideName(name, value);
}
int ZVParsedParameterList::Get(wchar_t const* name, double& value) const
{
    return getByWideName(name, value);
}
int ZVParsedParameterList::Get(wchar_t const* name, char const*& value) const
{
    return getByWideName(name, value);
}
int ZVParsedParameterList::Get(wchar_t const* name, wchar_t const*& value) const
{
    return getByWideName(name, value);
}
int ZVParsedParameterList::Get(wchar_t const* name, ZVParsedParameterListIf const*& sublist) const
{
    return getByWideName(name, sublist);
}

int ZVParsedParameterList::Get(wchar_t const* name, std::wstring& value) const
{
    if (name == nullptr)
        return eRC_InvalidArgument;
    ZVIOBuffer utf8(ZVIOBuffer::kDefaultInitialSize, ZVIOBuffer::kDefaultGrowthStep);
    int result = WCharToUTF8(name, utf8);
    Data const* data = nullptr;
    if (result == eRC_Success)
        result = findValue(reinterpret_cast<char const*>(utf8.data()), data);
    if (result != eRC_Success)
        return result;
    // A value entry with no stored wide text gives eRC_NotAvailable, while an empty element gives
    // L"".
    if (data->kind == eKindValue && data->wide.length() == 0)
        return eRC_NotAvailable;
    value = data->wideText();
    return eRC_Success;
}
