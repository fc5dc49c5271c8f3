/*
 * Builds mutable CFDictionaries whose key callbacks compare CFString keys ignoring case and hash
 * them from their lowered UTF-16 units. A short all-ASCII key is hashed while A-Z are lowered on
 * the fly. Any other key is lowered through ConvertToLower and hashed with the same mixing step,
 * so a key gets the same hash whichever path it takes. The top bit of every hash is cleared.
 */
#include "zvCFDictionaryZV.h"

#include "zvCFRef.h"
#include "zvCFStringUtils.h"

#include <cstdint>
#include <vector>

namespace {

constexpr std::uint32_t kHashStart = 1315423911U;
constexpr std::uint32_t kHashMask = 0x7FFFFFFFU;

CFDictionaryKeyCallBacks makeKeyCallBacks()
{
    CFDictionaryKeyCallBacks callBacks = kCFTypeDictionaryKeyCallBacks;
    callBacks.equal = CFDictionaryEqualCallBackZV;
    callBacks.hash = CFDictionaryHashCallBackZV;
    return callBacks;
}

} // namespace

CFMutableDictionaryRef CFDictionaryCreateMutableZV(CFAllocatorRef allocator, long capacity)
{
    // Static storage keeps the callback record alive for every dictionary made here.
    static CFDictionaryKeyCallBacks const keyCallBacks = makeKeyCallBacks();
    return CFDictionaryCreateMutable(allocator, capacity, &keyCallBacks, &kCFTypeDictionaryValueCallBacks);
}

Boolean CFDictionaryEqualCallBackZV(void const* a, void const* b)
{
    return CFStringCompare(static_cast<CFStringRef>(a), static_cast<CFStringRef>(b), kCFCompareCaseInsensitive) ==
           kCFCompareEqualTo;
}

namespace {

// Keys are mostly short ASCII names (XML element names, preference keys):
// these are lowered here without making a lowered copy. False when the key
// has other characters or is long.
bool hashASCIIKey(CFStringRef key, std::uint32_t& hash)
{
    constexpr CFIndex kMaxShortKey = 64;
    CFIndex const length = CFStringGetLength(key);
    if (length > kMaxShortKey)
        return false;
    UniChar units[kMaxShortKey];
    CFStringGetCharacters(key, CFRangeMake(0, length), units);
    // An empty key leaves the start value as its hash.
    hash = kHashStart;
    for (CFIndex i = 0; i < length; ++i) {
        UniChar unit = units[i];
        if (unit >= 0x80)
            return false;
        if (unit >= 'A' && unit <= 'Z')
            unit = static_cast<UniChar>(unit - 'A' + 'a');
        // Case is folded before mixing, so "Ab" and "aB" both feed the units 'a', 'b' and hash
        // alike.
        hash ^= (hash << 5) + (hash >> 2) + unit;
    }
    return true;
}

} // namespace

CFHashCode CFDictionaryHashCallBackZV(void const* key)
{
    std::uint32_t hash = kHashStart;
    if (hashASCIIKey(static_cast<CFStringRef>(key), hash))
        return hash & kHashMask;
    // The fast path may have mixed part of the key before giving up, so the hash starts over.
    hash = kHashStart;
    zvCFRef lowered(zvCFAssume, ConvertToLower(static_cast<CFStringRef>(key)));
    auto const text = lowered.get();
    CFIndex const length = CFStringGetLength(text);
    std::vector<UniChar> units(static_cast<std::size_t>(length));
    CFStringGetCharacters(text, CFRangeMake(0, length), units.data());
    for (UniChar const unit : units)
        hash ^= (hash << 5) + (hash >> 2) + unit;
    return hash & kHashMask;
}
