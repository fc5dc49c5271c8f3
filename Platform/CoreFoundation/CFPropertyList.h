#pragma once
// Property lists in the XML format (version 1.0): dict (string keys),
// array, string, integer (SInt64), real, true, false, date (whole seconds,
// UTC) and data (base64).
//
// Writing is deterministic, so write -> read -> write gives the same bytes:
// the usual XML declaration, DOCTYPE and <plist version="1.0"> header, one
// element per line indented with TABs, dictionary keys sorted by UTF-16
// units, "&", "<" and ">" (and a carriage return, which XML would turn into
// a line feed) written as references. A value that is no property list, a
// non-string key, a string holding a character XML cannot carry (control
// characters other than TAB, LF and CR, U+FFFE, U+FFFF, lone surrogate
// halves) or nesting deeper than 128 containers makes writing fail.
//
// Reading takes any well-formed document of this shape, in any encoding
// libxml2 knows. It loads no DTD, expands no entity (a document that uses
// one other than the five predefined is refused) and never touches the
// network. Nesting deeper than 128 containers, unknown elements, integers
// outside SInt64 and malformed values are refused. Errors are CFErrors in
// kCFErrorDomainCocoa: 3840 for reading, 3851 for writing, the reason under
// kCFErrorDescriptionKey.
#include "CFBase.h"

enum CFPropertyListFormat : CFIndex
{
    kCFPropertyListOpenStepFormat = 1,
    kCFPropertyListXMLFormat_v1_0 = 100,
    kCFPropertyListBinaryFormat_v1_0 = 200
};

enum CFPropertyListMutabilityOptions : CFOptionFlags
{
    kCFPropertyListImmutable = 0,
    kCFPropertyListMutableContainers = 1,
    kCFPropertyListMutableContainersAndLeaves = 2
};

// Only kCFPropertyListXMLFormat_v1_0 is written; options are not used.
CFDataRef CFPropertyListCreateData(CFAllocatorRef, CFPropertyListRef propertyList, CFPropertyListFormat format,
                                   CFOptionFlags options, CFErrorRef* error);
// options: a CFPropertyListMutabilityOptions value.
CFPropertyListRef CFPropertyListCreateWithData(CFAllocatorRef, CFDataRef data, CFOptionFlags options,
                                               CFPropertyListFormat* format, CFErrorRef* error);

// A copy of every container and leaf; null for a value that is no property
// list or nests deeper than 128 containers.
CFPropertyListRef CFPropertyListCreateDeepCopy(CFAllocatorRef, CFPropertyListRef propertyList,
                                               CFOptionFlags mutabilityOption);
