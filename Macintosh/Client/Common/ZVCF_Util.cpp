/*
 * Walks dotted key paths through nested CFDictionaries and converts the value found at the end.
 * getFromPath does the walk one key at a time, building a short-lived CFString for each step.
 * getTyped checks the final value's type and can retain it. The numeric getters read a borrowed
 * string through getString and convert it. copyArrayFromDict gathers numbered child dictionaries
 * from one path into a new array.
 */
#include "ZVCF_Util.h"

#include "zvCFRef.h"
#include "zvErrorLog.h"

#include <cstdlib>
#include <memory>

namespace {

// Marker for a missing or non-string value. getBool counts it as false, so a stored "999999"
// cannot be told apart from no value at all.
constexpr int kNoInt = 999999;

bool isDictionary(CFTypeRef value)
{
    return value != nullptr && CFGetTypeID(value) == CFDictionaryGetTypeID();
}

// The value under key in dict, or null.
CFTypeRef valueForKey(CFDictionaryRef dict, CFStringRef keyPath, CFIndex location, CFIndex length)
{
    // The key lives only for this lookup; the value found belongs to dict, so it stays valid after
    // the key is released.
    zvCFRef key(zvCFAssume, CFStringCreateWithSubstring(nullptr, keyPath, CFRangeMake(location, length)));
    return key.get() != nullptr ? CFDictionaryGetValue(dict, key.get()) : nullptr;
}

// A missing value and a value of the wrong type both give null. With retain, the caller owns one
// reference and must release it.
CFTypeRef getTyped(CFDictionaryRef dict, CFStringRef keyPath, CFTypeID type, bool retain)
{
    CFTypeRef const value = ZVCF_Util::getFromPath(dict, keyPath);
    if (value == nullptr || CFGetTypeID(value) != type)
        return nullptr;
    return retain ? CFRetain(value) : value;
}

} // namespace

CFTypeRef ZVCF_Util::getFromPath(CFDictionaryRef dict, CFStringRef keyPath)
{
    if (dict == nullptr || keyPath == nullptr)
        return nullptr;
    CFIndex const length = CFStringGetLength(keyPath);
    CFIndex start = 0;
    CFRange dot;
    // Example "a.b.c": a dot at 1 gives key "a" (0,1) and start 2; a dot at 3 gives key "b" and
    // start 4; with no dot left, "c" is the last key. "a..b" or a trailing dot looks up the empty
    // key.
    while (CFStringFindWithOptions(keyPath, CFSTR("."), CFRangeMake(start, length - start), 0, &dot)) {
        CFTypeRef const next = valueForKey(dict, keyPath, start, dot.location - start);
        // Every key before the last must lead to a dictionary; an array or string midway ends the
        // walk with null.
        if (!isDictionary(next))
            return nullptr;
        dict = static_cast<CFDictionaryRef>(next);
        start = dot.location + dot.length;
    }
    return valueForKey(dict, keyPath, start, length - start);
}

CFStringRef ZVCF_Util::getString(CFDictionaryRef dict, CFStringRef keyPath, bool retain)
{
    return static_cast<CFStringRef>(getTyped(dict, keyPath, CFStringGetTypeID(), retain));
}

CFDictionaryRef ZVCF_Util::getDictionary(CFDictionaryRef dict, CFStringRef keyPath, bool retain)
{
    return static_cast<CFDictionaryRef>(getTyped(dict, keyPath, CFDictionaryGetTypeID(), retain));
}

CFArrayRef ZVCF_Util::getArray(CFDictionaryRef dict, CFStringRef keyPath, bool retain)
{
    return static_cast<CFArrayRef>(getTyped(dict, keyPath, CFArrayGetTypeID(), retain));
}

int ZVCF_Util::getInt(CFDictionaryRef dict, CFStringRef keyPath)
{
    CFStringRef const text = getString(dict, keyPath, false);
    // Text that is not a number gives 0 here, not 999999.
    return text != nullptr ? CFStringGetIntValue(text) : kNoInt;
}

bool ZVCF_Util::getBool(CFDictionaryRef dict, CFStringRef keyPath)
{
    int const value = getInt(dict, keyPath);
    return value != 0 && value != kNoInt;
}

double ZVCF_Util::getDouble(CFDictionaryRef dict, CFStringRef keyPath)
{
    CFStringRef const text = getString(dict, keyPath, false);
    return text != nullptr ? CFStringGetDoubleValue(text) : 0.0;
}

unsigned int ZVCF_Util::getUInt(CFDictionaryRef dict, CFStringRef keyPath)
{
    CFStringRef const retStr = getString(dict, keyPath, false);
    if (retStr == nullptr)
        return 0;
    CFStringEncoding const encoding = CFStringGetSystemEncoding();
    // The largest encoded size plus room for the NUL that CFStringGetCString writes.
    CFIndex const size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(retStr), encoding) + 2;
    auto const szStr = std::make_unique<char[]>(static_cast<std::size_t>(size));
    if (!CFStringGetCString(retStr, szStr.get(), size, encoding)) {
        zvErrorLog().LogCFPrintf(CFSTR("Can't get CString from retStr='%@'."), retStr);
        return 0;
    }
    char* szEndPtr = nullptr;
    // strtoul accepts leading spaces and a sign: "-1" becomes ULONG_MAX, and 4294967295 after the
    // cast.
    unsigned long const value = std::strtoul(szStr.get(), &szEndPtr, 10);
    // An empty string leaves szEndPtr at its NUL, so "" gives 0 without a log entry.
    if (szEndPtr != nullptr && *szEndPtr != '\0')
        zvErrorLog().LogCFPrintf(CFSTR("Can't convert string to UInt32. retStr='%@' szStr='%s' szEndPtr='%s'."), retStr,
                                 szStr.get(), szEndPtr);
    return static_cast<unsigned int>(value);
}

CFMutableArrayRef ZVCF_Util::copyArrayFromDict(CFDictionaryRef dict, CFStringRef keyPath, CFStringRef keyPrefix,
                                               unsigned int count, unsigned int start)
{
    CFDictionaryRef const items = getDictionary(dict, keyPath, false);
    if (items == nullptr)
        return nullptr;
    CFMutableArrayRef const array = CFArrayCreateMutable(nullptr, count, &kCFTypeArrayCallBacks);
    // Example: prefix "item", start 1, count 4 reads item1, item2 and item3, stopping at the first
    // gap. When start is not below count, the result is an empty array, not null.
    for (unsigned int n = start; n < count; ++n) {
        zvCFRef key(zvCFAssume,
                    CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%@%d"), keyPrefix, static_cast<int>(n)));
        CFTypeRef const item = CFDictionaryGetValue(items, key.get());
        if (!isDictionary(item))
            break;
        CFArrayAppendValue(array, item);
    }
    return array;
}

bool ZVCF_Util::stringFindAndReplaceAll(CFMutableStringRef string, CFStringRef find, CFStringRef replace)
{
    // One pass over the text; replacing found ranges one by one would copy
    // the rest of the text once per occurrence.
    return CFStringFindAndReplace(string, find, replace, CFRangeMake(0, CFStringGetLength(string)), 0) > 0;
}
