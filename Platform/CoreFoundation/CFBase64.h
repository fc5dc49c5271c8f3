#pragma once
// Base64 (RFC 4648, standard alphabet, padded): property-list <data> and
// the client library's stored values share this one codec.
#include "CFBase.h"

#include <string>
#include <string_view>
#include <vector>

std::string zvCFBase64Encode(UInt8 const* bytes, std::size_t length);
// Skips whitespace; false for any other character outside the alphabet, a
// misplaced "=" or a length that is not a whole number of groups.
bool zvCFBase64Decode(std::string_view text, std::vector<UInt8>& out);
