/*
 * Percent-encodes text through Core Foundation. The bytes become a CFString, which is escaped with
 * the URL separators added to the characters it escapes anyway, and the result is read back as
 * UTF-8.
 */
#include "PercentEncoding.h"

#include "CFURL.h"
#include "ZVMacHelpers.h"
#include "zvCFRef.h"

#include <stdexcept>

namespace VNT::ClientCommunications {

namespace {

// The characters that may stand in a URL but separate its parts; with
// them escaped only the unreserved characters stay as they are.
constexpr char kSeparators[] = ":/?#[]@!$&'()*+,;=";

} // namespace

std::string percentEncode(std::string const& text)
{
    // Empty text comes back unchanged and no CFString is made for it.
    if (text.empty())
        return text;
    zvCFRef<CFStringRef> const original(
        zvCFAssume, CFStringCreateWithBytes(nullptr, reinterpret_cast<UInt8 const*>(text.data()),
                                            static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false));
    zvCFRef<CFStringRef> const separators(zvCFAssume,
                                          CFStringCreateWithCString(nullptr, kSeparators, kCFStringEncodingUTF8));
    // CFStringCreateWithBytes gives null for bytes that are not valid UTF-8, such as a lone 0xFF
    // byte.
    if (original.get() == nullptr)
        throw std::invalid_argument("percentEncode: the text is not UTF-8");
    zvCFRef<CFStringRef> const escaped(zvCFAssume, CFURLCreateStringByAddingPercentEscapes(nullptr, original.get(),
                                                                                           nullptr, separators.get(),
                                                                                           kCFStringEncodingUTF8));
    std::string result;
    // A null escape result or a failed conversion back is refused the same way as bad input.
    if (escaped.get() == nullptr || !VNTZVCoreMac::GetUTF8String(escaped.get(), result))
        throw std::invalid_argument("percentEncode: the text is not UTF-8");
    return result;
}

} // namespace VNT::ClientCommunications
