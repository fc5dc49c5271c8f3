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
