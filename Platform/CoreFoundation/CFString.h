#pragma once
// CFString: immutable or mutable text held as UTF-16. Lengths, indexes and
// ranges count UTF-16 units, so a character outside the BMP takes two.
//
// Encodings: UTF-8 and Mac Roman (through iconv), ASCII and host-order
// UTF-16. On this platform the system encoding is UTF-8. Mac Roman maps all
// 256 bytes; byte 0xF0 (a private-use character) becomes U+E01E.
//
// Conversion to bytes (CFStringGetBytes, CFStringGetCString, ...): a
// character the target encoding cannot hold is a loss. A lone surrogate
// half counts as such a character, also when the requested range cuts a
// pair in two: with a lossByte it becomes that byte and counts as one
// converted unit; without one the conversion stops before it. UTF-16 output
// copies every unit, lone halves included.
//
// Case-insensitive comparison and search fold each BMP character to lower
// case one-to-one (Unicode simple case mapping, so "É" equals "é"); units of
// surrogate pairs are compared as they are.
#include "CFBase.h"

#include <cstdarg>

typedef UInt32 CFStringEncoding;
enum : CFStringEncoding
{
    kCFStringEncodingMacRoman = 0,
    kCFStringEncodingUnicode = 0x0100,
    kCFStringEncodingUTF16 = 0x0100,
    kCFStringEncodingASCII = 0x0600,
    kCFStringEncodingUTF8 = 0x08000100,
    kCFStringEncodingInvalidId = 0xffffffffU
};

typedef CFOptionFlags CFStringCompareFlags;
enum : CFStringCompareFlags
{
    kCFCompareCaseInsensitive = 1,
    kCFCompareBackwards = 4,
    kCFCompareAnchored = 8
};

// A constant string that is never freed (CFRelease of it does nothing).
// The literal is read as UTF-8. Equal literals give the same object; each
// CFSTR use looks its object up once and keeps it.
CFStringRef zvCFStringMakeConstant(char const* utf8);
#define CFSTR(literal)                                                                                                 \
    ([]() -> CFStringRef {                                                                                             \
        static CFStringRef const zvConstantString = zvCFStringMakeConstant("" literal "");                             \
        return zvConstantString;                                                                                       \
    }())

CFTypeID CFStringGetTypeID();
CFStringEncoding CFStringGetSystemEncoding();

// Creation. Bytes that are not valid in the encoding give null (Mac Roman
// never fails). With isExternalRepresentation a UTF-16 byte-order mark is
// honoured and dropped.
CFStringRef CFStringCreateWithCString(CFAllocatorRef, char const* cString, CFStringEncoding encoding);
CFStringRef CFStringCreateWithBytes(CFAllocatorRef, UInt8 const* bytes, CFIndex numBytes, CFStringEncoding encoding,
                                    Boolean isExternalRepresentation);
CFStringRef CFStringCreateWithCharacters(CFAllocatorRef, UniChar const* characters, CFIndex numChars);
CFStringRef CFStringCreateCopy(CFAllocatorRef, CFStringRef string);
CFStringRef CFStringCreateWithSubstring(CFAllocatorRef, CFStringRef string, CFRange range);
// maxLength is a size hint only.
CFMutableStringRef CFStringCreateMutable(CFAllocatorRef, CFIndex maxLength);
CFMutableStringRef CFStringCreateMutableCopy(CFAllocatorRef, CFIndex maxLength, CFStringRef string);

// printf conversions plus "%@" (the CFCopyDescription form of a CF object).
// "%s" reads the C string in the system encoding (UTF-8), falling back to
// Mac Roman for bytes that are not UTF-8; "%n" writes nothing. The format
// must come from the program. formatOptions is ignored.
CFStringRef CFStringCreateWithFormat(CFAllocatorRef, CFDictionaryRef formatOptions, CFStringRef format, ...);
CFStringRef CFStringCreateWithFormatAndArguments(CFAllocatorRef, CFDictionaryRef formatOptions, CFStringRef format,
                                                 va_list arguments);

// Access. Out-of-range indexes give 0 from CFStringGetCharacterAtIndex and
// leave the buffer of CFStringGetCharacters untouched.
CFIndex CFStringGetLength(CFStringRef string);
UniChar CFStringGetCharacterAtIndex(CFStringRef string, CFIndex index);
void CFStringGetCharacters(CFStringRef string, CFRange range, UniChar* buffer);
// Always null: callers fall back to CFStringGetCString.
char const* CFStringGetCStringPtr(CFStringRef string, CFStringEncoding encoding);
// The whole string without loss plus a NUL; false (and an empty buffer when
// it has room) when the text does not convert or fit.
Boolean CFStringGetCString(CFStringRef string, char* buffer, CFIndex bufferSize, CFStringEncoding encoding);
// Converts units of range until the buffer is full or a loss stops it (see
// above); returns the units converted and the bytes written in *usedBufLen.
// A null buffer measures only.
CFIndex CFStringGetBytes(CFStringRef string, CFRange range, CFStringEncoding encoding, UInt8 lossByte,
                         Boolean isExternalRepresentation, UInt8* buffer, CFIndex maxBufLen, CFIndex* usedBufLen);
// The whole string as bytes, losses replaced by lossByte (0: null on loss).
CFDataRef CFStringCreateExternalRepresentation(CFAllocatorRef, CFStringRef string, CFStringEncoding encoding,
                                               UInt8 lossByte);
CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding);
// Leading spaces, a sign and decimal digits; 0 when there is no number,
// INT_MAX or INT_MIN when it overflows.
SInt32 CFStringGetIntValue(CFStringRef string);
// Leading spaces and a decimal floating-point number; 0 when there is none.
double CFStringGetDoubleValue(CFStringRef string);

// Comparison and search (options: kCFCompareCaseInsensitive, and for the
// searches also kCFCompareBackwards and kCFCompareAnchored).
CFComparisonResult CFStringCompare(CFStringRef a, CFStringRef b, CFStringCompareFlags options);
Boolean CFStringFindWithOptions(CFStringRef string, CFStringRef toFind, CFRange rangeToSearch,
                                CFStringCompareFlags options, CFRange* result);

// Mutation (mutable strings only; an immutable one is left alone and the
// misuse reported on stderr).
void CFStringAppend(CFMutableStringRef string, CFStringRef appended);
void CFStringAppendCString(CFMutableStringRef string, char const* cString, CFStringEncoding encoding);
void CFStringAppendFormat(CFMutableStringRef string, CFDictionaryRef formatOptions, CFStringRef format, ...);
// Replaces the non-overlapping occurrences in range; returns their number.
CFIndex CFStringFindAndReplace(CFMutableStringRef string, CFStringRef toFind, CFStringRef replacement,
                               CFRange rangeToSearch, CFStringCompareFlags options);
void CFStringLowercase(CFMutableStringRef string, CFLocaleRef locale);
