#pragma once
// Writes XML elements into a sink (ZVXML_Output), one per constructor: the
// open form writes the opening tag and its destructor the closing tag; the
// other forms write a whole element (text with "&", "<" and ">" escaped,
// numbers in decimal, flags as "1" or "0") or, for a dictionary or an
// array, a whole tree of them. A tag, key or item name that is not an XML
// name without a prefix is never written: that element and everything in
// it are left out and traced, as is anything nested deeper than 128 levels.
// Nothing else is reported. One thread at a time, like the sink.
#include "ZVXML_Output.h"
#include "zvCFRef.h"

class ZVXML_Element
{
public:
    // Open form: "<tag>", then one indent level deeper until destroyed.
    ZVXML_Element(ZVXML_Output& out, CFStringRef tag);
    // A null text gives an empty pair.
    ZVXML_Element(ZVXML_Output& out, CFStringRef tag, CFStringRef text);
    ZVXML_Element(ZVXML_Output& out, CFStringRef tag, long value);
    ZVXML_Element(ZVXML_Output& out, CFStringRef tag, unsigned long value);
    ZVXML_Element(ZVXML_Output& out, CFStringRef tag, unsigned int value);
    ZVXML_Element(ZVXML_Output& out, CFStringRef tag, int value);
    ZVXML_Element(ZVXML_Output& out, CFStringRef tag, bool value);
    // Each entry becomes an element named by its key (strings as text,
    // dictionaries and arrays nested, other types left out), inside a
    // wrapper named tag unless tag is null. itemTag names array items.
    ZVXML_Element(ZVXML_Output& out, CFStringRef tag, CFDictionaryRef dictionary, CFStringRef itemTag);
    // Items are named itemTag followed by their index ("item0", "item1");
    // without an item tag the bare index is no XML name, so nothing is
    // written for them. A non-null tag is written first as an empty pair,
    // the items standing after it at the same level.
    ZVXML_Element(ZVXML_Output& out, CFStringRef tag, CFArrayRef array, CFStringRef itemTag);
    ~ZVXML_Element();

    ZVXML_Element(ZVXML_Element const&) = delete;
    ZVXML_Element& operator=(ZVXML_Element const&) = delete;

private:
    ZVXML_Output& m_out;
    zvCFRef<CFStringRef> m_openTag;
};
