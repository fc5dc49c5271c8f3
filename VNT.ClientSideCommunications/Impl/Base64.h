#pragma once
// Base64 of byte strings (RFC 4648, standard alphabet, "=" padding, no line
// breaks) for credentials, stored values and cache entry names. Stateless:
// any thread.
#include <string>

namespace VNT::Base64 {

std::string encode(std::string const& bytes);
// Throws std::runtime_error for a text that is not whole groups of four
// characters of the alphabet (blanks and line ends are skipped), or with
// "=" anywhere but at the end; the text itself is never part of the error.
std::string decode(std::string const& text);

} // namespace VNT::Base64
