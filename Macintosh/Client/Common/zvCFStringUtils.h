#pragma once
// CFString helpers of the Mac client layer: conversion to C, UTF-8 and wide
// text, localized strings, lower-casing and comparator callbacks.
// Stateless; safe on any thread for strings not mutated meanwhile.
#include "CoreFoundation.h"

#include <string>

// The string as Mac Roman text in buffer, cut to size - 1 bytes and
// NUL-terminated; empty for a null string or one Mac Roman cannot hold.
// Nothing happens without a buffer or with size 0.
void zvGetCString(CFStringRef string, char* buffer, unsigned int size);

// The whole string as Mac Roman text in out; false, out untouched, for a
// null string or one that Mac Roman cannot hold.
bool zvGetMacRomanString(CFStringRef string, std::string& out);

// The string as UTF-8 in out. False, out untouched, for a null string;
// false, out empty, when a part of it does not convert (traced).
bool zvGetUTF8String(CFStringRef refStrIn, std::string& out);
// The string as UTF-8; empty for a null string or one that does not convert.
std::string zvUTF8Text(CFStringRef text);

// True for a string of at least one character; false for null or empty.
bool zvHasText(CFStringRef text);

// The string as wide text in out; false, out untouched, on failure.
bool zvGetWString(CFStringRef string, std::wstring& out);

// The bundle's localized string for key in table (defaultValue when it has
// none) as UTF-8 in out.
void zvGetLocalizedString(CFStringRef key, CFStringRef table, CFBundleRef bundle, CFStringRef defaultValue,
                          std::string& out);

// The main bundle's text for key in table, as UTF-8; defaultText when no
// table of the user's languages has it. Every key an application looks up
// is a literal at the call, so that a test can find each one and check
// that every shipped table holds it.
std::string zvBundleText(char const* table, char const* key, char const* defaultText);
// The login controller's texts (table "ZVLoginCtrl"); the shared alert
// helpers look up theirs there too, in either application.
inline std::string zvLoginCtrlText(char const* key, char const* defaultText)
{
    return zvBundleText("ZVLoginCtrl", key, defaultText);
}
// The printer set-up utility's own texts (table "ZVPrinterUtility").
inline std::string zvSetupText(char const* key, char const* defaultText)
{
    return zvBundleText("ZVPrinterUtility", key, defaultText);
}
// The text of a table with value in place of its "%@".
inline std::string zvFilledIn(std::string text, std::string const& value)
{
    if (std::size_t const at = text.find("%@"); at != std::string::npos)
        text.replace(at, 2, value);
    return text;
}

// A new string lowered with the same simple case mapping that
// CFStringCompare uses for kCFCompareCaseInsensitive, so two strings that
// compare equal that way lower to the same units. Null for a null string;
// the caller releases.
CFStringRef ConvertToLower(CFStringRef string);

// Comparator callbacks (for sorting): a null string sorts first; the
// context is not used.
CFComparisonResult zvCompareCFStrCaseSensitive(void const* a, void const* b, void* context);
CFComparisonResult zvCompareCFStrCaseInsensitive(void const* a, void const* b, void* context);
