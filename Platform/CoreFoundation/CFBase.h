#pragma once
// Base types and the object model of the CoreFoundation stand-in.
//
// Ownership: a function whose name holds "Create" or "Copy" hands the caller
// one reference, which the caller gives back with CFRelease; "Get" functions
// lend an object that stays owned by its container or its creator.
// Threads: retain and release are atomic, so a reference may travel between
// threads; two threads must not mutate one object at the same time.
// Null: CFRetain and CFRelease of a null reference do nothing; every other
// function treats null (or an object of the wrong type) as "nothing" and
// returns its neutral value (null, 0, false).
// Allocators are accepted for the signatures' sake; everything comes from
// the C++ heap.
#include <cstdint>

typedef unsigned char Boolean;
typedef std::uint8_t UInt8;
typedef std::uint16_t UInt16;
typedef std::uint32_t UInt32;
typedef std::uint64_t UInt64;
typedef std::int8_t SInt8;
typedef std::int16_t SInt16;
typedef std::int32_t SInt32;
typedef std::int64_t SInt64;
typedef float Float32;
typedef double Float64;
typedef SInt32 OSStatus;
typedef std::uint16_t UniChar;

typedef long CFIndex;
typedef unsigned long CFOptionFlags;
typedef unsigned long CFHashCode;
typedef unsigned long CFTypeID;

typedef const void* CFTypeRef;
typedef CFTypeRef CFPropertyListRef;
typedef const struct ZVCFAllocator* CFAllocatorRef;
typedef const struct ZVCFString* CFStringRef;
typedef struct ZVCFString* CFMutableStringRef;
typedef const struct ZVCFArray* CFArrayRef;
typedef struct ZVCFArray* CFMutableArrayRef;
typedef const struct ZVCFDictionary* CFDictionaryRef;
typedef struct ZVCFDictionary* CFMutableDictionaryRef;
typedef const struct ZVCFNumber* CFNumberRef;
typedef const struct ZVCFBoolean* CFBooleanRef;
typedef const struct ZVCFData* CFDataRef;
typedef struct ZVCFData* CFMutableDataRef;
typedef const struct ZVCFDate* CFDateRef;
typedef struct ZVCFError* CFErrorRef;
typedef const struct ZVCFLocale* CFLocaleRef;
typedef const struct ZVCFURL* CFURLRef;

inline constexpr CFAllocatorRef kCFAllocatorDefault = nullptr;
// As a bytes deallocator: the bytes stay the caller's, never freed here.
extern const CFAllocatorRef kCFAllocatorNull;
inline constexpr CFIndex kCFNotFound = -1;

struct CFRange
{
    CFIndex location;
    CFIndex length;
};

inline CFRange CFRangeMake(CFIndex location, CFIndex length)
{
    return CFRange{location, length};
}

enum CFComparisonResult : CFIndex
{
    kCFCompareLessThan = -1,
    kCFCompareEqualTo = 0,
    kCFCompareGreaterThan = 1
};

typedef CFComparisonResult (*CFComparatorFunction)(const void* a, const void* b, void* context);

CFTypeRef CFRetain(CFTypeRef object);
void CFRelease(CFTypeRef object);
// Constant objects (CFSTR strings, the two booleans) are never freed and
// report a count of LONG_MAX.
CFIndex CFGetRetainCount(CFTypeRef object);
CFTypeID CFGetTypeID(CFTypeRef object);
// Objects of different types are never equal; equal objects hash alike.
Boolean CFEqual(CFTypeRef a, CFTypeRef b);
CFHashCode CFHash(CFTypeRef object);
// The description form that "%@" prints: a string's own text; numbers,
// booleans ("true"/"false"), dates ("2001-01-01 00:00:00 +0000") and data
// ("<0a0b0c0d 0e>") as values; arrays "( a, b )" and dictionaries
// "{ key = value; }" over several lines, keys sorted, strings quoted inside
// collections where needed. A null object describes as "(null)".
CFStringRef CFCopyDescription(CFTypeRef object);
// The description and a line end to stderr.
void CFShow(CFTypeRef object);
