#pragma once
// A service endpoint URL split into the parts a connection needs: scheme
// (lower-cased, since schemes are compared without case), host (an IPv6
// literal without its brackets, its zone as "%zone"), port (decimal text;
// 443 for https and 80 for http when none is given), path (with its
// leading "/") and query (with its leading "?"). An empty text leaves every
// part empty. A text with user information ("user:pw@host"), or whose port
// is not decimal digits up to 65535, is refused with std::invalid_argument;
// the message never repeats the text, which may hold a password.
#include "ZVStringConv.h"

#include <string>

namespace VNTZVCore {

// Lower-cases in place by the classic locale; returns the same string.
using ::ToLower;

struct Uri
{
    explicit Uri(std::string const& text);

    // Protocol "://" Host ":" Port "/" Path; the query is left out.
    operator std::string() const;

    std::string QueryString;
    std::string Path;
    std::string Protocol;
    std::string Host;
    std::string Port;
};

} // namespace VNTZVCore
