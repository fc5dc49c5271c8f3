#pragma once
// Conversions between bytes and UTF-16 units for the encodings the layer
// knows (ASCII and host-order UTF-16 by hand, UTF-8 and Mac Roman through
// iconv with descriptors cached per thread), and the simple case mapping.
// Stateless for the caller and safe on any thread.
#include "CFString.h"

#include <cstddef>
#include <string>
#include <string_view>

bool zvCFEncodingIsKnown(CFStringEncoding encoding);

// Appends the units of bytes; false, with out as it was, when the bytes are
// not valid in the encoding.
bool zvCFDecode(UInt8 const* bytes, std::size_t count, CFStringEncoding encoding, std::u16string& out);
// Text handed over by C code (CFSTR literals, "%s"): UTF-8, else Mac Roman.
void zvCFDecodeSystemText(char const* text, std::size_t length, std::u16string& out);

// The conversion rule of CFStringGetBytes (see CFString.h) over units:
// returns the units converted and the bytes written in *usedLength; a null
// buffer measures without limit.
CFIndex zvCFEncode(std::u16string_view units, CFStringEncoding encoding, UInt8 lossByte, UInt8* buffer,
                   CFIndex maxLength, CFIndex* usedLength);
// Appends the UTF-8 form; false at the first loss when lossByte is 0 (what
// came before it stays appended).
bool zvCFAppendUTF8(std::string& out, std::u16string_view units, UInt8 lossByte);

UniChar zvCFToLower(UniChar unit);
