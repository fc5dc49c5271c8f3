#pragma once
// One level of a parsed parameter list: entries by name (compared without
// regard to case), each a value, an empty entry or a sublist. Names and
// UTF-8 values point into the text kept by the ZVParameterListParser that
// made the list, and live as long as its parse; everything handed out lives
// as long as the list. One thread at a time; the shared empty list never
// changes.
// Look-up results: 0; 5 null name; 302 name not present; 303 wrong kind of
// entry (or, for the vector, a value that holds no number); 42 no wide text;
// 3 no memory for an iterator; a wide name's conversion code.
#include "ZVIOBuffer.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class ZVParsedParameterListIf
{
public:
    // Visits the value entries in name order; ended with Release.
    class ValueIteratorIf
    {
    public:
        virtual ~ValueIteratorIf() = default;
        // The current entry, or nulls past the end.
        virtual void Get(char const*& name, char const*& value) const = 0;
        virtual void Get(char const*& name, wchar_t const*& value) const = 0;
        virtual void MoveNext() = 0;
        virtual void Release() = 0;
    };
    // Visits the sublist and empty entries in name order (an empty entry
    // shows the shared empty list); ended with Release.
    class SublistIteratorIf
    {
    public:
        virtual ~SublistIteratorIf() = default;
        virtual void Get(char const*& name, ZVParsedParameterListIf const*& sublist) const = 0;
        virtual void MoveNext() = 0;
        virtual void Release() = 0;
    };

    virtual int Get(char const* name, bool& value) const = 0;
    virtual int Get(char const* name, long& value) const = 0;
    virtual int Get(char const* name, long long& value) const = 0;
    virtual int Get(char const* name, unsigned long& value) const = 0;
    virtual int Get(char const* name, unsigned long long& value) const = 0;
    virtual int Get(char const* name, double& value) const = 0;
    virtual int Get(char const* name, char const*& value) const = 0;
    virtual int Get(char const* name, wchar_t const*& value) const = 0;
    virtual int Get(char const* name, ZVParsedParameterListIf const*& sublist) const = 0;
    virtual int Get(char const* name, std::vector<unsigned long>& values) const = 0;
    virtual int Get(wchar_t const* name, bool& value) const = 0;
    virtual int Get(wchar_t const* name, long& value) const = 0;
    virtual int Get(wchar_t const* name, long long& value) const = 0;
    virtual int Get(wchar_t const* name, unsigned long& value) const = 0;
    virtual int Get(wchar_t const* name, unsigned long long& value) const = 0;
    virtual int Get(wchar_t const* name, double& value) const = 0;
    virtual int Get(wchar_t const* name, char const*& value) const = 0;
    virtual int Get(wchar_t const* name, wchar_t const*& value) const = 0;
    virtual int Get(wchar_t const* name, std::wstring& value) const = 0;
    virtual int Get(wchar_t const* name, ZVParsedParameterListIf const*& sublist) const = 0;
    virtual int GetValueIterator(ValueIteratorIf*& iterator) const = 0;
    virtual int GetSublistIterator(SublistIteratorIf*& iterator) const = 0;

protected:
    ~ZVParsedParameterListIf() = default;
};

// Orders names as strcasecmp does in the classic locale, as HTTP field
// names are ordered.
struct ZVszFieldCompare
{
    bool operator()(char const* a, char const* b) const;
};

class ZVParsedParameterList final : public ZVParsedParameterListIf
{
public:
    enum Kind
    {
        eKindEmpty = 0,
        eKindValue = 1,
        eKindSublist = 2
    };

    struct Data
    {
        // A sublist entry owns its sublist; an empty entry shows s_EmptyList.
        Data(int kind, char const* value, ZVParsedParameterList const* sublist);
        ~Data();
        Data(Data const&) = delete;
        Data& operator=(Data const&) = delete;
        wchar_t const* wideText() const;

        int kind;
        char const* value;
        ZVParsedParameterList const* sublist;
        ZVIOBuffer wide;
    };
    using Entries = std::map<char const*, Data, ZVszFieldCompare>;

    static ZVParsedParameterList const s_EmptyList;
    static char const* const s_pszEmptyString;

    ZVParsedParameterList() = default;
    ZVParsedParameterList(ZVParsedParameterList const&) = delete;
    ZVParsedParameterList& operator=(ZVParsedParameterList const&) = delete;

    // Storing: 0, or 301 when the name is already on this level or the
    // value cannot be widened. The texts must outlive the list.
    int AddValue(char const* name, char const* value);
    int AddEmpty(char const* name);
    int AddSublist(char const* name, std::unique_ptr<ZVParsedParameterList> sublist);
    void Clear();
    Entries const& entries() const { return m_entries; }

    int Get(char const* name, bool& value) const override;
    int Get(char const* name, long& value) const override;
    int Get(char const* name, long long& value) const override;
    int Get(char const* name, unsigned long& value) const override;
    int Get(char const* name, unsigned long long& value) const override;
    int Get(char const* name, double& value) const override;
    int Get(char const* name, char const*& value) const override;
    int Get(char const* name, wchar_t const*& value) const override;
    int Get(char const* name, ZVParsedParameterListIf const*& sublist) const override;
    // Appends every value entry of the sublist, read as a stream reads an
    // unsigned long, in name order; nested sublists are skipped.
    int Get(char const* name, std::vector<unsigned long>& values) const override;
    int Get(wchar_t const* name, bool& value) const override;
    int Get(wchar_t const* name, long& value) const override;
    int Get(wchar_t const* name, long long& value) const override;
    int Get(wchar_t const* name, unsigned long& value) const override;
    int Get(wchar_t const* name, unsigned long long& value) const override;
    int Get(wchar_t const* name, double& value) const override;
    int Get(wchar_t const* name, char const*& value) const override;
    int Get(wchar_t const* name, wchar_t const*& value) const override;
    int Get(wchar_t const* name, std::wstring& value) const override;
    int Get(wchar_t const* name, ZVParsedParameterListIf const*& sublist) const override;
    int GetValueIterator(ValueIteratorIf*& iterator) const override;
    int GetSublistIterator(SublistIteratorIf*& iterator) const override;

    class ValueIterator;
    class SublistIterator;

private:
    int find(char const* name, Data const*& data) const;
    int findValue(char const* name, Data const*& data) const;
    int findSublist(char const* name, Data const*& data) const;
    template <typename T>
    int getByWideName(wchar_t const* name, T& value) const;

    Entries m_entries;
};
