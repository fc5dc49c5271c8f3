#pragma once
// Dictionaries whose CFString keys are compared and hashed without regard
// to case ("Server" and "SERVER" are one key). The key callbacks retain,
// release and describe like kCFTypeDictionaryKeyCallBacks; the record is
// made once per process and safe under concurrent first use.
#include "CoreFoundation.h"

// A new mutable dictionary with kCFTypeDictionaryValueCallBacks; the
// caller releases it.
CFMutableDictionaryRef CFDictionaryCreateMutableZV(CFAllocatorRef allocator, long capacity);

// True when the two strings compare equal ignoring case.
Boolean CFDictionaryEqualCallBackZV(void const* a, void const* b);

// Equal for keys that CFDictionaryEqualCallBackZV finds equal.
CFHashCode CFDictionaryHashCallBackZV(void const* key);
