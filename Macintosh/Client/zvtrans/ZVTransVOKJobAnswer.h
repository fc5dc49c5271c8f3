#pragma once
// What a job request reads from the relay's answer body: the routing
// server's "Response" element and, of its children, "RetVal", "Message"
// and "VOKJobId".
//
// The routing server answers every request with the same small document,
// so an answer of exactly that shape is read straight from its bytes: a
// root "Response" (only white space around it) holding one or more
// elements of printable ASCII text without markup, entities, "#" or "]",
// none with white space at either end. Anything else goes through the full
// XML parse, so that both give the same fields for every body.
#include "CoreFoundation.h"
#include "zvCFRef.h"

#include <string>
#include <string_view>

class ZVTransVOKJobAnswer
{
public:
    // The shortcut where the body has the usual shape, else the XML parse.
    static ZVTransVOKJobAnswer Read(CFDataRef body);
    // Always through the XML parse (as Read does for unusual bodies).
    static ZVTransVOKJobAnswer ReadThroughTree(CFDataRef body);
    // Only the shortcut: false, with answer untouched, for a body it does
    // not take.
    static bool ReadPlain(std::string_view body, ZVTransVOKJobAnswer& answer);

    // A "Response" dictionary came.
    bool Present() const { return m_present; }
    // "RetVal" as a number: 999999 when it is missing.
    unsigned RetVal() const;
    // "Message" as a new string for the caller, or null when it is missing.
    CFStringRef CopyMessage() const;
    // "VOKJobId": 0 when it is missing.
    unsigned VOKJobId() const;

private:
    // The fields one element of the answer can set; the first of a name
    // counts, names compared without regard to case.
    bool TakeField(std::string_view name, std::string_view text);

    bool m_present = false;
    // Set when the XML parse read the answer: the fields come from it.
    zvCFRef<CFDictionaryRef> m_response;
    // Otherwise the fields the shortcut read.
    bool m_hasRetVal = false;
    bool m_hasMessage = false;
    bool m_hasJobId = false;
    unsigned m_retVal = 0;
    unsigned m_jobId = 0;
    std::string m_message;
};
