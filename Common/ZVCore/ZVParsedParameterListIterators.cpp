// The two iterators of ZVParsedParameterList: each walks the list's map in
// name order and stops only on the entries of its own kinds.
#include "ZVParsedParameterList.h"

#include "ZVResultCodes.h"

#include <new>

class ZVParsedParameterList::ValueIterator final : public ZVParsedParameterListIf::ValueIteratorIf
{
public:
    // Starts on the first matching entry, so Get is valid at once, without a MoveNext. Both
    // positions point into the list's map, which must outlive the iterator.
    explicit ValueIterator(Entries const& entries) : m_current(entries.begin()), m_end(entries.end()) { skipOthers(); }

    void Get(char const*& name, char const*& value) const override
    {
        // Past the end both outputs are null; that is how a caller sees the walk is over.
        name = atEnd() ? nullptr : m_current->first;
        value = atEnd() ? nullptr : m_current->second.value;
    }
    void Get(char const*& name, wchar_t const*& value) const override
    {
        name = atEnd() ? nullptr : m_current->first;
        value = atEnd() ? nullptr : m_current->second.wideText();
    }
    void MoveNext() override
    {
        // MoveNext at the end stays there rather than stepping past end().
        if (!atEnd())
            ++m_current;
        skipOthers();
    }
    // Made by new in GetValueIterator, so the caller ends its use with exactly one Release.
    void Release() override { delete this; }

private:
    bool atEnd() const { return m_current == m_end; }
    void skipOthers()
    {
        while (!atEnd() && m_current->second.kind != eKindValue)
            ++m_current;
    }

    Entries::const_iterator m_current;
    Entries::const_iterator m_end;
};

class ZVParsedParameterList::SublistIterator final : public ZVParsedParameterListIf::SublistIteratorIf
{
public:
    explicit SublistIterator(Entries const& entries) : m_current(entries.begin()), m_end(entries.end())
    {
        skipOthers();
    }

    void Get(char const*& name, ZVParsedParameterListIf const*& sublist) const override
    {
        name = atEnd() ? nullptr : m_current->first;
        sublist = atEnd() ? nullptr : m_current->second.sublist;
    }
    void MoveNext() override
    {
        if (!atEnd())
            ++m_current;
        skipOthers();
    }
    void Release() override { delete this; }

private:
    bool atEnd() const { return m_current == m_end; }
    void skipOthers()
    {
        // This is the opposite test to ValueIterator's. Every entry whose kind is not eKindValue
        // counts as a sublist, so between them the two walks visit each entry once.
        while (!atEnd() && m_current->second.kind == eKindValue)
            ++m_current;
    }

    Entries::const_iterator m_current;
    Entries::const_iterator m_end;
};

int ZVParsedParameterList::GetValueIterator(ValueIteratorIf*& iterator) const
{
    // With nothrow new, a failed allocation leaves the out pointer null and returns
    // eRC_OutOfMemory instead of throwing.
    iterator = new (std::nothrow) ValueIterator(m_entries);
    return iterator != nullptr ? int(eRC_Success) : int(eRC_OutOfMemory);
}

int ZVParsedParameterList::GetSublistIterator(SublistIteratorIf*& iterator) const
{
    iterator = new (std::nothrow) SublistIterator(m_entries);
    return iterator != nullptr ? int(eRC_Success) : int(eRC_OutOfMemory);
}
