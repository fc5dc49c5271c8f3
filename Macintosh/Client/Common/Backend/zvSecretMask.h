#pragma once
// Trace forms of texts that come from outside and may carry secrets: what
// these return may be traced, the input may not. Stateless, re-entrant.
#include <string>
#include <string_view>

// The text with the password of every URI in it shown as "***": in
// "scheme://user:password@host/...", the password is what lies between the
// first ":" and the last "@" of the authority (which ends at the first "/",
// "?", "#", blank or quote after "://"). Everything else stays as it is.
std::string zvMaskURIPasswords(std::string_view text);

// One "NAME=value" entry of an environment: the value of every AUTH_*
// variable (the credentials CUPS hands a backend) becomes "***"; any other
// entry gets zvMaskURIPasswords.
std::string zvMaskEnvironmentEntry(std::string_view entry);
