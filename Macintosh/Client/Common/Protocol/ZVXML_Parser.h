#pragma once
// Reads the small XML replies of the services (elements and text only)
// into nested CFDictionaries made by CFDictionaryCreateMutableZV (keys
// without regard to case). The root element's name is the one key of the
// result; every element is a key of its parent's dictionary whose value is
// its text (a CFString), a dictionary of its child elements, or "" when it
// has neither. Of several elements of one name on one level the first wins.
// An element's value is decided by what comes first in it: text that is not
// only whitespace (up to a comment, instruction or entity reference; what
// follows is left out), or an element (text beside its elements is left
// out). The document is parsed without DTD, external entities or network,
// and nested at most 128 levels deep; the dictionaries are built as it is
// read, with no tree in between, in time that grows with its size.
//
// Entity protection: "&amp;", "&lt;" and "&gt;" may be hidden behind the
// placeholder texts "+++++#####", "[[[[[#####" and "]]]]]#####" before the
// parse (GetCleanData); the reader turns the placeholders in element text
// back into "&", "<" and ">" (also placeholders that the sender wrote).
//
// Every "create" result belongs to the caller (null when there is none).
// Static functions only, re-entrant.
#include "CoreFoundation.h"

class ZVXML_Parser
{
public:
    ZVXML_Parser() = delete;

    // Null for null or empty data, data that does not parse, or a document
    // without an element.
    static CFDictionaryRef createDictionaryForXMLData(CFDataRef data);
    // The bytes cleaned (UTF-8, entities protected) first; null also when
    // they are not UTF-8.
    static CFDictionaryRef createDictionaryForXMLData(unsigned char const* bytes, long length);

    // UTF-8 data of the text with its entities protected ("_" for what
    // UTF-8 cannot carry). With unescapeAll, "&amp;" is first collapsed to
    // "&" in up to passLimit passes (one level of escaping per pass),
    // "&lt;" and "&gt;" become markup, and every "&" left is protected.
    static CFDataRef GetCleanData(CFStringRef text, bool unescapeAll, unsigned long passLimit);
    static CFDataRef GetCleanData(unsigned char const* bytes, long length, bool unescapeAll, unsigned long passLimit);
    // True when the bytes can be cleaned without unescaping: some, and UTF-8.
    static bool IsCleanable(unsigned char const* bytes, long length);

    // The text with "&amp;" collapsed to "&" until none is left, then
    // "&lt;" and "&gt;" as "<" and ">"; null for null.
    static CFStringRef zvCreateUnescapedString(CFStringRef text);
};
