#include "Base64.h"

#include "CFBase64.h"

#include <stdexcept>
#include <vector>

namespace VNT::Base64 {

std::string encode(std::string const& bytes)
{
    return zvCFBase64Encode(reinterpret_cast<UInt8 const*>(bytes.data()), bytes.size());
}

// Decoded values become keys and secrets: a text the decoder would have to
// guess at (cut groups, foreign characters) is refused rather than read
// past its end or half-decoded.
std::string decode(std::string const& text)
{
    std::vector<UInt8> bytes;
    if (!zvCFBase64Decode(text, bytes))
        throw std::runtime_error("Base64 decode failed: the text is not whole Base64 groups.");
    return std::string(bytes.begin(), bytes.end());
}

} // namespace VNT::Base64
