#pragma once
// SHA-256 of a text's bytes as 44 Base64 characters; names key-value cache
// entries. Throws std::runtime_error "getSHA256HashBase64Encoded failed.
// error: " and the failed step. Any thread.
#include <string>

namespace VNT::HashProvider {

std::string getSHA256HashBase64Encoded(std::string const& text);
// The 32 bytes of the SHA-256 of the bytes; throws as above with
// "getSHA256Hash failed. error: ".
std::string getSHA256Hash(std::string const& bytes);

} // namespace VNT::HashProvider
