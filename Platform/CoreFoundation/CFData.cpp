#include "CFData.h"
#include "Internal/CFObject.h"

#include <algorithm>
#include <cstdio>

ZVCFData::ZVCFData(std::vector<UInt8> content, bool mutableObject)
    : ZVCFObject(kType, mutableObject, false), bytes(std::move(content))
{
}

bool ZVCFData::equals(ZVCFObject const& other) const
{
    return bytes == static_cast<ZVCFData const&>(other).bytes;
}

CFHashCode ZVCFData::hash() const
{
    // The length and the first bytes: enough to spread, cheap for large data.
    CFHashCode value = bytes.size();
    for (std::size_t index = 0; index < bytes.size() && index < 64; ++index)
        value = value * 31 + bytes[index];
    return value;
}

void ZVCFData::describe(std::u16string& out, int) const
{
    out += u'<';
    for (std::size_t index = 0; index < bytes.size(); ++index) {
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
    if (length < 0 || (bytes == nullptr && length > 0))
        return nullptr;
    return zvCFDataCreate(std::vector<UInt8>(bytes, bytes + length));
}

CFMutableDataRef CFDataCreateMutable(CFAllocatorRef, CFIndex)
{
    return new ZVCFData({}, true);
}

CFMutableDataRef CFDataCreateMutableCopy(CFAllocatorRef, CFIndex, CFDataRef data)
{
    ZVCFData const* source = zvCFCast<ZVCFData>(data);
    return source != nullptr ? new ZVCFData(source->bytes, true) : nullptr;
}

CFIndex CFDataGetLength(CFDataRef data)
{
    ZVCFData const* source = zvCFCast<ZVCFData>(data);
    return source != nullptr ? static_cast<CFIndex>(source->bytes.size()) : 0;
}

UInt8 const* CFDataGetBytePtr(CFDataRef data)
{
    ZVCFData const* source = zvCFCast<ZVCFData>(data);
    return source != nullptr && !source->bytes.empty() ? source->bytes.data() : nullptr;
}

UInt8* CFDataGetMutableBytePtr(CFMutableDataRef data)
{
    ZVCFData* target = zvCFCastMutable<ZVCFData>(data, "CFDataGetMutableBytePtr");
    return target != nullptr && !target->bytes.empty() ? target->bytes.data() : nullptr;
}

void CFDataGetBytes(CFDataRef data, CFRange range, UInt8* buffer)
{
    ZVCFData const* source = zvCFCast<ZVCFData>(data);
    if (source == nullptr || buffer == nullptr || !zvCFRangeInside(range, source->bytes.size()))
        return;
    std::copy_n(source->bytes.begin() + range.location, range.length, buffer);
}

void CFDataAppendBytes(CFMutableDataRef data, UInt8 const* bytes, CFIndex length)
{
    ZVCFData* target = zvCFCastMutable<ZVCFData>(data, "CFDataAppendBytes");
    if (target == nullptr || bytes == nullptr || length <= 0)
        return;
    target->bytes.insert(target->bytes.end(), bytes, bytes + length);
}

void CFDataSetLength(CFMutableDataRef data, CFIndex length)
{
    ZVCFData* target = zvCFCastMutable<ZVCFData>(data, "CFDataSetLength");
    if (target != nullptr && length >= 0)
        target->bytes.resize(static_cast<std::size_t>(length));
}
