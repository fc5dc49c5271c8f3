#include "ZVCertificateFingerprint.h"

#include "HashProvider.h"
#include "ZVHexUtil.h"
#include "ZVStringConv.h"

#include <cctype>
#include <exception>

namespace {

constexpr std::size_t kFingerprintDigits = 64;

} // namespace

std::string zvCertificateFingerprint(std::string const& der)
{
    if (der.empty())
        return {};
    try {
        std::string const digest = VNT::HashProvider::getSHA256Hash(der);
        std::wstring hex;
        zvBinToHexStr(reinterpret_cast<unsigned char const*>(digest.data()), digest.size(), hex);
        return W2Astring(hex);
    } catch (std::exception const&) {
        return {};
    }
}

std::string zvNormalizedFingerprint(std::string_view text)
{
    std::string digits;
    for (char const c : text) {
        if (c == ':' || std::isspace(static_cast<unsigned char>(c)) != 0)
            continue;
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0)
            return {};
        digits.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    return digits.size() == kFingerprintDigits ? digits : std::string();
}
