#pragma once
// Typed values out of nested CFDictionaries by key path: a path is keys
// separated by ".", every key but the last leading to a dictionary. The
// getters answer null (or the stated default) for a null dictionary, a
// missing step or a value of another type; "borrowed" results stay owned
// by the dictionary. Static functions only; safe on any thread for
// dictionaries not mutated meanwhile.
#include "CoreFoundation.h"
#include "zvCFRef.h"

class ZVCF_Util
{
public:
    ZVCF_Util() = delete;

    // The value under the path, of any type, borrowed.
    static CFTypeRef getFromPath(CFDictionaryRef dict, CFStringRef keyPath);
    // Retained for the caller when retain is true, else borrowed.
    static CFStringRef getString(CFDictionaryRef dict, CFStringRef keyPath, bool retain);
    static CFDictionaryRef getDictionary(CFDictionaryRef dict, CFStringRef keyPath, bool retain);
    static CFArrayRef getArray(CFDictionaryRef dict, CFStringRef keyPath, bool retain);

    // The string's integer value; 999999 when there is no string.
    static int getInt(CFDictionaryRef dict, CFStringRef keyPath);
    // True when getInt gives neither 0 nor 999999.
    static bool getBool(CFDictionaryRef dict, CFStringRef keyPath);
    // The string's double value; 0 when there is no string.
    static double getDouble(CFDictionaryRef dict, CFStringRef keyPath);
    // The string read in base 10, low 32 bits; 0 when there is no string.
    // Text after the number is logged and the number still returned.
    static unsigned int getUInt(CFDictionaryRef dict, CFStringRef keyPath);

    // A new array (the caller releases) of the dictionaries stored under
    // prefix + n for n from start while below count, ending at the first
    // key that is missing or not a dictionary; null when the path gives no
    // dictionary.
    static CFMutableArrayRef copyArrayFromDict(CFDictionaryRef dict, CFStringRef keyPath, CFStringRef keyPrefix,
                                               unsigned int count, unsigned int start);

    // Replaces every occurrence of find; false when there is none.
    static bool stringFindAndReplaceAll(CFMutableStringRef string, CFStringRef find, CFStringRef replace);

    // Stores value in slot, retained, releasing what the slot held. False,
    // and nothing changes, when the slot already holds value.
    template <typename T>
    static bool setAccessor(zvCFRef<T>& slot, T value)
    {
        if (slot.get() == value)
            return false;
        slot = zvCFRef(zvCFRetain, value);
        return true;
    }
};
