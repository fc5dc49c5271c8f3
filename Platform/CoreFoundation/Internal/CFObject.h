#pragma once
// The built-in CF types and the helpers the CoreFoundation units share.
// Private to this library; other libraries see only the opaque Refs (and
// ZVCFObject.h when they define types of their own).
#include "CFArray.h"
#include "CFDate.h"
#include "CFDictionary.h"
#include "CFString.h"
#include "ZVCFObject.h"

#include <atomic>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Fixed ids of the built-in types; zvCFRegisterTypeID starts above them.
enum ZVCFTypeID : CFTypeID
{
    kZVCFTypeString = 1,
    kZVCFTypeArray,
    kZVCFTypeDictionary,
    kZVCFTypeNumber,
    kZVCFTypeBoolean,
    kZVCFTypeData,
    kZVCFTypeDate,
    kZVCFTypeError,
    kZVCFTypeBundle,
    kZVCFTypeTree,
    kZVCFTypeXMLNode
};

struct ZVCFString final : ZVCFObject
{
    static constexpr CFTypeID kType = kZVCFTypeString;
    ZVCFString(std::u16string value, bool mutableObject, bool constant = false);
    bool equals(ZVCFObject const& other) const override;
    CFHashCode hash() const override;
    void describe(std::u16string& out, int indent) const override;
    // Every mutation of text ends with this, so that the cached hash goes.
    void textChanged() { cachedHash.store(0, std::memory_order_relaxed); }

    std::u16string text;
    mutable std::atomic<CFHashCode> cachedHash{0};
};

struct ZVCFArray final : ZVCFObject
{
    static constexpr CFTypeID kType = kZVCFTypeArray;
    ZVCFArray(CFArrayCallBacks const* callBacks, bool mutableObject);
    ~ZVCFArray() override;
    bool equals(ZVCFObject const& other) const override;
    CFHashCode hash() const override;
    void describe(std::u16string& out, int indent) const override;
    const void* retained(const void* value) const;
    void release(const void* value) const;

    CFArrayCallBacks callBacks;
    std::vector<const void*> values;
};

struct ZVCFDictionary final : ZVCFObject
{
    static constexpr CFTypeID kType = kZVCFTypeDictionary;
    struct KeyHash
    {
        ZVCFDictionary const* owner;
        std::size_t operator()(const void* key) const;
    };
    struct KeyEqual
    {
        ZVCFDictionary const* owner;
        bool operator()(const void* a, const void* b) const;
    };
    using Map = std::unordered_map<const void*, const void*, KeyHash, KeyEqual>;

    ZVCFDictionary(CFDictionaryKeyCallBacks const* keys, CFDictionaryValueCallBacks const* values, bool mutableObject,
                   std::size_t capacity);
    ~ZVCFDictionary() override;
    bool equals(ZVCFObject const& other) const override;
    CFHashCode hash() const override;
    void describe(std::u16string& out, int indent) const override;
    // Takes its own references (through the callbacks) to key and value.
    // An entry already there keeps its key; its value is replaced only with
    // replace. True when the dictionary changed.
    bool set(const void* key, const void* value, bool replace = true);
    // Gives back the references of an entry taken out of entries.
    void releaseEntry(const void* key, const void* value) const;

    CFDictionaryKeyCallBacks keyCallBacks;
    CFDictionaryValueCallBacks valueCallBacks;
    Map entries;
};

struct ZVCFNumber final : ZVCFObject
{
    static constexpr CFTypeID kType = kZVCFTypeNumber;
    ZVCFNumber(bool floating, SInt64 integerValue, double realValue);
    bool equals(ZVCFObject const& other) const override;
    CFHashCode hash() const override;
    void describe(std::u16string& out, int indent) const override;

    bool const isFloat;
    SInt64 const integer;
    double const real;
};

struct ZVCFBoolean final : ZVCFObject
{
    static constexpr CFTypeID kType = kZVCFTypeBoolean;
    constexpr explicit ZVCFBoolean(bool flag) : ZVCFObject(kType, false, true), value(flag) {}
    void describe(std::u16string& out, int indent) const override;

    bool const value;
};

struct ZVCFData final : ZVCFObject
{
    static constexpr CFTypeID kType = kZVCFTypeData;
    ZVCFData(std::vector<UInt8> content, bool mutableObject);
    // Immutable data over bytes that stay the caller's.
    ZVCFData(UInt8 const* borrowed, std::size_t length);
    bool equals(ZVCFObject const& other) const override;
    CFHashCode hash() const override;
    void describe(std::u16string& out, int indent) const override;
    // The content, owned or borrowed.
    std::span<UInt8 const> view() const;

    // Owned content; empty while borrowed. Only mutable data changes it.
    std::vector<UInt8> bytes;

private:
    UInt8 const* m_borrowed = nullptr;
    std::size_t m_borrowedLength = 0;
};

struct ZVCFDate final : ZVCFObject
{
    static constexpr CFTypeID kType = kZVCFTypeDate;
    explicit ZVCFDate(CFAbsoluteTime at);
    bool equals(ZVCFObject const& other) const override;
    CFHashCode hash() const override;
    void describe(std::u16string& out, int indent) const override;

    CFAbsoluteTime const time;
};

// The retain and release callbacks of the CFType array and dictionary
// callback sets.
const void* zvCFRetainCallBack(CFAllocatorRef allocator, const void* value);
void zvCFReleaseCallBack(CFAllocatorRef allocator, const void* value);

// Text and description helpers shared by the units.
CFStringRef zvCFStringCreate(std::u16string text);
CFMutableStringRef zvCFMutableStringCreate(std::u16string text);
CFHashCode zvCFHashUnits(std::u16string_view units);
void zvCFAppendIndent(std::u16string& out, int indent);
// The description form of any object; null gives "(null)".
void zvCFDescribe(std::u16string& out, CFTypeRef object, int indent);
// As zvCFDescribe, but strings are quoted when they would not read back as
// one word (the form used inside arrays and dictionaries).
void zvCFDescribeNested(std::u16string& out, CFTypeRef object, int indent);
// A collection's member through its copyDescription callback: the nested
// form for CFCopyDescription, the callback's text for another, the address
// when there is none.
void zvCFDescribeValue(std::u16string& out, const void* value, CFStringRef (*copyDescription)(const void*), int indent);
CFDataRef zvCFDataCreate(std::vector<UInt8> bytes);

// True when range lies inside a sequence of size elements.
inline bool zvCFRangeInside(CFRange range, std::size_t size)
{
    return range.location >= 0 && range.length >= 0 && range.location <= static_cast<CFIndex>(size) - range.length;
}

// The non-overlapping occurrences of pattern in range, in search order;
// none for an invalid range or an empty pattern.
std::vector<CFRange> zvCFStringFindAll(ZVCFString const* string, std::u16string_view pattern, CFRange range,
                                       CFStringCompareFlags options);
