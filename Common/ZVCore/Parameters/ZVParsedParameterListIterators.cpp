// The two iterators of ZVParsedParameterList: each walks the list's map in
// name order and stops only on the entries of its own kinds.
#include "ZVParsedParameterList.h"

#include "ZVResultCodes.h"

#include <new>

// Named, not anonymous: the iterator classes below have external linkage
// and hold a cursor.
namespace zvParsedParameterListDetail {

// A walk over a list's entries in name order that stops only on values, or
// only on the other entries (sublists and empty ones).
class EntryCursor
{
public:
    using Entries = ZVParsedParameterList::Entries;

    EntryCursor(Entries const& entries, bool values)
        : m_current(entries.begin()), m_end(entries.end()), m_values(values)
    {
        skipOthers();
    }

    bool atEnd() const { return m_current == m_end; }
    char const* name() const { return atEnd() ? nullptr : m_current->first; }
    ZVParsedParameterList::Data const* data() const { return atEnd() ? nullptr : &m_current->second; }
    void next()
    {
        if (!atEnd())
            ++m_current;
        skipOthers();
    }

private:
    void skipOthers()
    {
        while (!atEnd() && (m_current->second.kind == ZVParsedParameterList::eKindValue) != m_values)
            ++m_current;
    }

    Entries::const_iterator m_current;
    Entries::const_iterator m_end;
    bool m_values;
};

} // namespace zvParsedParameterListDetail

class ZVParsedParameterList::ValueIterator final : public ZVParsedParameterListIf::ValueIteratorIf
{
public:
    explicit ValueIterator(Entries const& entries) : m_cursor(entries, true) {}

    void Get(char const*& name, char const*& value) const override
    {
        name = m_cursor.name();
        value = m_cursor.atEnd() ? nullptr : m_cursor.data()->value;
    }
    void Get(char const*& name, wchar_t const*& value) const override
    {
        name = m_cursor.name();
        value = m_cursor.atEnd() ? nullptr : m_cursor.data()->wideText();
    }
    void MoveNext() override { m_cursor.next(); }
    void Release() override { delete this; }

private:
    zvParsedParameterListDetail::EntryCursor m_cursor;
};

class ZVParsedParameterList::SublistIterator final : public ZVParsedParameterListIf::SublistIteratorIf
{
public:
    explicit SublistIterator(Entries const& entries) : m_cursor(entries, false) {}

    void Get(char const*& name, ZVParsedParameterListIf const*& sublist) const override
    {
        name = m_cursor.name();
        sublist = m_cursor.atEnd() ? nullptr : m_cursor.data()->sublist;
    }
    void MoveNext() override { m_cursor.next(); }
    void Release() override { delete this; }

private:
    zvParsedParameterListDetail::EntryCursor m_cursor;
};

int ZVParsedParameterList::GetValueIterator(ValueIteratorIf*& iterator) const
{
    iterator = new (std::nothrow) ValueIterator(m_entries);
    return iterator != nullptr ? int(eRC_Success) : int(eRC_OutOfMemory);
}

int ZVParsedParameterList::GetSublistIterator(SublistIteratorIf*& iterator) const
{
    iterator = new (std::nothrow) SublistIterator(m_entries);
    return iterator != nullptr ? int(eRC_Success) : int(eRC_OutOfMemory);
}
