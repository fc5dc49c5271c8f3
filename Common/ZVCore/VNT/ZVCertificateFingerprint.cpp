#include "ZVCertificateFingerprint.h"

#include "CFBase64.h"
#include "HashProvider.h"
#include "SecCertificate.h"
#include "ZVHexUtil.h"
#include "ZVMacHelpers.h"
#include "ZVStringConv.h"
#include "zvCFRef.h"

#include <cctype>
#include <exception>
#include <vector>

namespace {

constexpr std::size_t kFingerprintDigits = 64;
constexpr std::size_t kGroupDigits = 4;

// C0 controls and DEL are single bytes; the C1 controls (U+0080 to U+009F)
// are 0xC2 followed by 0x80 to 0x9F in UTF-8.
std::string withoutControls(std::string const& text)
{
    std::string shown;
    for (std::size_t at = 0; at < text.size(); ++at) {
        auto const byte = static_cast<unsigned char>(text[at]);
        auto const next = at + 1 < text.size() ? static_cast<unsigned char>(text[at + 1]) : 0;
        bool const c1 = byte == 0xC2 && next >= 0x80 && next <= 0x9F;
        if (c1)
            ++at;
        shown += byte < 0x20 || byte == 0x7F || c1 ? '?' : text[at];
    }
    return shown;
}

std::string subjectOf(SecCertificateRef certificate)
{
    zvCFRef<CFStringRef> const summary(zvCFAssume, SecCertificateCopySubjectSummary(certificate));
    std::string subject;
    if (!summary || !VNTZVCoreMac::GetUTF8String(summary.get(), subject))
        return {};
    return withoutControls(subject);
}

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

std::string zvGroupedFingerprint(std::string const& fingerprint)
{
    std::string grouped;
    for (std::size_t at = 0; at < fingerprint.size(); at += kGroupDigits)
        grouped.append(at == 0 ? "" : " ").append(fingerprint, at, kGroupDigits);
    return grouped;
}

ZVCertificateSummary zvCertificateSummary(std::string const& base64Der)
{
    std::vector<UInt8> der;
    if (base64Der.empty() || !zvCFBase64Decode(base64Der, der))
        return {};
    zvCFRef<CFDataRef> const data(zvCFAssume, CFDataCreate(nullptr, der.data(), static_cast<CFIndex>(der.size())));
    zvCFRef<SecCertificateRef> const certificate(zvCFAssume, SecCertificateCreateWithData(nullptr, data.get()));
    if (!certificate)
        return {};
    return {zvCertificateFingerprint(std::string(der.begin(), der.end())), subjectOf(certificate.get())};
}
