#pragma once
// Percent escapes in URL text. Escapes stand for bytes of the text's UTF-8
// form (or of the encoding given when adding them).
#include "CFString.h"

// Decodes every "%XX" escape except those whose character (ASCII only) is
// in charactersToLeaveEscaped; a null set decodes nothing (the result is a
// copy), an empty one decodes everything. Null when an escape is malformed
// or the decoded bytes are not UTF-8.
CFStringRef CFURLCreateStringByReplacingPercentEscapes(CFAllocatorRef, CFStringRef originalString,
                                                       CFStringRef charactersToLeaveEscaped);

// Escapes, as "%XX" (upper-case hexadecimal) of the bytes in encoding,
// every character that may not stand in a URL (anything but ASCII letters,
// digits and -._~:/?#[]@!$&'()*+,;=), "%" itself and the characters of
// legalURLCharactersToBeEscaped, except those in charactersToLeaveUnescaped.
// Null when the text does not convert to the encoding.
CFStringRef CFURLCreateStringByAddingPercentEscapes(CFAllocatorRef, CFStringRef originalString,
                                                    CFStringRef charactersToLeaveUnescaped,
                                                    CFStringRef legalURLCharactersToBeEscaped,
                                                    CFStringEncoding encoding);

// URL objects, as far as the network layer needs them: an absolute URL
// "scheme://[user@]host[:port][/path][?query][#fragment]" whose characters
// are all legal in a URL (escapes included), so that its parts can stand in
// a request line and a header as they are. Anything else gives null.
CFTypeID CFURLGetTypeID();
CFURLRef CFURLCreateWithString(CFAllocatorRef, CFStringRef URLString, CFURLRef baseURL);
// The host, without the brackets of an IPv6 literal; null when empty.
CFStringRef CFURLCopyHostName(CFURLRef url);
// -1 when the URL names no port.
SInt32 CFURLGetPortNumber(CFURLRef url);
// The path with its escapes and leading "/"; empty when the URL has none.
CFStringRef CFURLCopyPath(CFURLRef url);
// The text after "?" (escapes kept whatever the set); null without one.
CFStringRef CFURLCopyQueryString(CFURLRef url, CFStringRef charactersToLeaveEscaped);
