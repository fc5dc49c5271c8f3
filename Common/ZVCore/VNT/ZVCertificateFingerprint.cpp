#include "ZVCertificateFingerprint.h"

#include "CFBase64.h"
#include "HashProvider.h"
#include "SecCertificate.h"
#include "ZVHexUtil.h"
#include "ZVMacHelpers.h"
#include "ZVStringConv.h"
#include "zvCFRef.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <iterator>
#include <vector>

namespace {

constexpr std::size_t kFingerprintDigits = 64;
constexpr std::size_t kGroupDigits = 4;

// The most of a subject shown; a server may choose a name of any length.
constexpr std::size_t kShownSubjectCharacters = 256;
constexpr wchar_t kCutShort[] = L"\u2026";

// The Unicode format characters (general category Cf, Unicode 15.1): they
// show nothing themselves but can reorder (U+202E, U+2066 to U+2069) or
// hide what follows them.
struct CodePointRange
{
    wchar_t first;
    wchar_t last;
};
constexpr CodePointRange kFormatCharacters[] = {
    {0xAD, 0xAD},       {0x600, 0x605},     {0x61C, 0x61C},     {0x6DD, 0x6DD},     {0x70F, 0x70F},
    {0x890, 0x891},     {0x8E2, 0x8E2},     {0x180E, 0x180E},   {0x200B, 0x200F},   {0x202A, 0x202E},
    {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

bool isFormatCharacter(wchar_t c)
{
    return std::any_of(std::begin(kFormatCharacters), std::end(kFormatCharacters),
                       [c](CodePointRange const& range) { return c >= range.first && c <= range.last; });
}

// C0 and C1 controls, DEL and the format characters.
bool steersTheTerminal(wchar_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || isFormatCharacter(c);
}

// The text as it can be shown safely: each character that could steer the
// terminal or hide the text around it a "?", and at most
// kShownSubjectCharacters characters, then "…". A NUL would end the
// decoding early, so it becomes the "?" it is shown as first.
std::string withoutControls(std::string text)
{
    std::replace(text.begin(), text.end(), '\0', '?');
    std::wstring shown = A2Wstring(text);
    std::replace_if(shown.begin(), shown.end(), steersTheTerminal, L'?');
    if (shown.size() > kShownSubjectCharacters)
        shown.replace(kShownSubjectCharacters, std::wstring::npos, kCutShort);
    return W2Astring(shown);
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
