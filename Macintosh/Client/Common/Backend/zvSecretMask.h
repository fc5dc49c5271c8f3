#pragma once
// Trace forms of texts that come from outside and may carry secrets: what
// these return may be traced, the input may not. Stateless, re-entrant.
#include <string>
#include <string_view>

// Where a URI's password lies in a text: [begin, end), end being the "@"
// that closes it. Both npos when there is none.
struct ZVURIPassword
{
    std::size_t begin = std::string_view::npos;
    std::size_t end = std::string_view::npos;
};

// The password of the first URI at or after from that has one. A URI runs
// from its "://" to the end of its line; its user information is all
// between "://" and the last "@" before the path (the first "/" after its
// first "@"), so a password may hold "@", "/", quotes and blanks. The
// password is the user information after its first ":". User information
// holding a "://" belongs to a later URI of the text.
ZVURIPassword zvFindURIPassword(std::string_view text, std::size_t from = 0);

// The text with the password of every URI in it shown as "***"; everything
// else stays as it is.
std::string zvMaskURIPasswords(std::string_view text);

// One "NAME=value" entry of an environment: the value of every AUTH_*
// variable (the credentials CUPS hands a backend) becomes "***"; any other
// entry gets zvMaskURIPasswords.
std::string zvMaskEnvironmentEntry(std::string_view entry);
