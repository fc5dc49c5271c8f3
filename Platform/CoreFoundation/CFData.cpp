/*
 * Implements CFData over two kinds of storage. One is an owned byte vector, which is the only
 * storage a mutable data has; the other is a borrowed pointer and length that is never copied.
 * view() returns whichever is in use, so reading, comparison, hashing and description treat both
 * alike. The mutators work on the vector only after zvCFCastMutable confirms a mutable object.
 */
#include "CFData.h"
#include "Internal/CFObject.h"

#include <algorithm>
#include <cstdio>

ZVCFData::ZVCFData(std::vector<UInt8> content, bool mutableObject)
    : ZVCFObject(kType, mutableObject, false), bytes(std::move(content))
{
}

// Borrowed data is always immutable, so its bytes vector stays empty and unused.
ZVCFData::ZVCFData(UInt8 const* borrowed, std::size_t length)
    : ZVCFObject(kType, false, false), m_borrowed(borrowed), m_borrowedLength(length)
{
}

std::span<UInt8 const> ZVCFData::view() const
{
    return m_borrowed != nullptr ? std::span<UInt8 const>(m_borrowed, m_borrowedLength) : std::span<UInt8 const>(bytes);
}

bool ZVCFData::equals(ZVCFObject const& other) const
{
    auto const mine = view();
    auto const theirs = static_cast<ZVCFData const&>(other).view();
    // Equal when the lengths and all bytes match, whichever storage either side uses.
    return std::equal(mine.begin(), mine.end(), theirs.begin(), theirs.end());
}

CFHashCode ZVCFData::hash() const
{
    // The length and the first bytes: enough to spread, cheap for large data.
    auto const content = view();
    CFHashCode value = content.size();
    // Example: the two bytes 01 02 give 2 * 31 + 1 = 63, then 63 * 31 + 2 = 1955. Bytes past the
    // 64th do not count.
    for (std::size_t index = 0; index < content.size() && index < 64; ++index)
        value = value * 31 + content[index];
    return value;
}

void ZVCFData::describe(std::u16string& out, int) const
{
    auto const bytes = view();
    out += u'<';
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        // A space goes before every fourth byte after the first, so five bytes print as <0a0b0c0d
        // 0e>.
        if (index > 0 && index % 4 == 0)
            out += u' ';
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", bytes[index]);
        zvCFAppendASCII(out, hex);
    }
    out += u'>';
}

CFDataRef zvCFDataCreate(std::vector<UInt8> bytes)
{
    return new ZVCFData(std::move(bytes), false);
}

CFTypeID CFDataGetTypeID()
{
    return kZVCFTypeData;
}

CFDataRef CFDataCreate(CFAllocatorRef, UInt8 const* bytes, CFIndex length)
{
    // Null bytes are accepted only with length 0, which gives empty data.
    if (length < 0 || (bytes == nullptr && length > 0))
        return nullptr;
    return zvCFDataCreate(std::vector<UInt8>(bytes, bytes + length));
}

CFDataRef CFDataCreateWithBytesNoCopy(CFAllocatorRef, UInt8 const* bytes, CFIndex length,
                                      CFAllocatorRef bytesDeallocator)
{
    if (bytesDeallocator != kCFAllocatorNull || length < 0 || (bytes == nullptr && length > 0))
        return nullptr;
    return new ZVCFData(bytes, static_cast<std::size_t>(length));
}

CFDataRef CFDataCreateCopy(CFAllocatorRef, CFDataRef data)
{
    ZVCFData const* source = zvCFCast<ZVCFData>(data);
    if (source == nullptr)
        return nullptr;
    if (!source->isMutable)
        return static_cast<CFDataRef>(CFRetain(data));
    // Mutable data is copied into a new immutable object, so later changes to the source do not
    // show in the copy.
    return zvCFDataCreate(source->bytes);
}

CFMutableDataRef CFDataCreateMutable(CFAllocatorRef, CFIndex)
{
    // The capacity hint is not used; the vector starts empty.
    return new ZVCFData(std::vector<UInt8>(), true);
}

CFIndex CFDataGetLength(CFDataRef data)
{
    ZVCFData const* source = zvCFCast<ZVCFData>(data);
    return source != nullptr ? static_cast<CFIndex>(source->view().size()) : 0;
}

UInt8 const* CFDataGetBytePtr(CFDataRef data)
{
    ZVCFData const* source = zvCFCast<ZVCFData>(data);
    // Empty data gives null instead of a pointer that cannot be read.
    return source != nullptr && !source->view().empty() ? source->view().data() : nullptr;
}

UInt8* CFDataGetMutableBytePtr(CFMutableDataRef data)
{
    ZVCFData* target = zvCFCastMutable<ZVCFData>(data, "CFDataGetMutableBytePtr");
    return target != nullptr && !target->bytes.empty() ? target->bytes.data() : nullptr;
}

void CFDataGetBytes(CFDataRef data, CFRange range, UInt8* buffer)
{
    ZVCFData const* source = zvCFCast<ZVCFData>(data);
    // zvCFRangeInside decides whether the range fits the current length; if it does not, buffer is
    // left untouched.
    if (source == nullptr || buffer == nullptr || !zvCFRangeInside(range, source->view().size()))
        return;
    std::copy_n(source->view().begin() + range.location, range.length, buffer);
}

void CFDataAppendBytes(CFMutableDataRef data, UInt8 const* bytes, CFIndex length)
{
    ZVCFData* target = zvCFCastMutable<ZVCFData>(data, "CFDataAppendBytes");
    if (target == nullptr || bytes == nullptr || length <= 0)
        return;
    // Appending may reallocate, which moves the pointer given out by CFDataGetMutableBytePtr.
    target->bytes.insert(target->bytes.end(), bytes, bytes + length);
}

void CFDataSetLength(CFMutableDataRef data, CFIndex length)
{
    ZVCFData* target = zvCFCastMutable<ZVCFData>(data, "CFDataSetLength");
    // resize fills added bytes with zero. A negative length is ignored.
    if (target != nullptr && length >= 0)
        target->bytes.resize(static_cast<std::size_t>(length));
}
