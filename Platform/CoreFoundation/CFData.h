#pragma once
// CFData: a byte string, immutable or mutable. The byte pointer of a
// mutable data stays valid until its length changes.
#include "CFBase.h"

CFTypeID CFDataGetTypeID();
CFDataRef CFDataCreate(CFAllocatorRef, UInt8 const* bytes, CFIndex length);
// Data over the caller's bytes, not copied: they must stay unchanged and
// alive as long as the data. Only kCFAllocatorNull is taken as
// bytesDeallocator (the bytes stay the caller's); any other gives null.
CFDataRef CFDataCreateWithBytesNoCopy(CFAllocatorRef, UInt8 const* bytes, CFIndex length,
                                      CFAllocatorRef bytesDeallocator);
// Immutable data is not copied but retained: it cannot change.
CFDataRef CFDataCreateCopy(CFAllocatorRef, CFDataRef data);
// capacity is a size hint only.
CFMutableDataRef CFDataCreateMutable(CFAllocatorRef, CFIndex capacity);

CFIndex CFDataGetLength(CFDataRef data);
// Null for empty data.
UInt8 const* CFDataGetBytePtr(CFDataRef data);
UInt8* CFDataGetMutableBytePtr(CFMutableDataRef data);
// Copies the range when it lies inside the data; otherwise nothing.
void CFDataGetBytes(CFDataRef data, CFRange range, UInt8* buffer);

void CFDataAppendBytes(CFMutableDataRef data, UInt8 const* bytes, CFIndex length);
// New bytes are zero.
void CFDataSetLength(CFMutableDataRef data, CFIndex length);
