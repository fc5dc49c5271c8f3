// The enrolment tool's command line comes from an administrator or a
// script that passes values on unchecked: the option pairs, the "-groups"
// list, the "-rps" roles and the "-fingerprint" value either parse or are
// refused (std::runtime_error, a usage error), never anything else. The
// words are the input split at NUL bytes. The whole input is also taken for
// the DER form of the certificate a server shows, whose fingerprint and
// subject (the server's own words) the tool writes to the terminal: no
// control, no bidi override, at most 256 characters and the "…". The
// "-desc" value is also taken for a service URL, which must be https.
#include "CFBase64.h"
#include "Command.h"
#include "EnrollOptions.h"
#include "ServerCertificate.h"
#include "ZVCertificateFingerprint.h"
#include "ZVStringConv.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// 256 characters of a subject, then "…".
constexpr std::size_t kShownSubjectLimit = 257;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The usage messages would drown the fuzzer's own output.
    static std::ostringstream discarded;
    std::cerr.rdbuf(discarded.rdbuf());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string const text(reinterpret_cast<char const*>(data), size);
    std::vector<std::string> words = {"VNT.SecClientConfig", "enroll-client"};
    for (std::size_t at = 0; at <= text.size();) {
        std::size_t const end = std::min(text.find('\0', at), text.size());
        words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    std::vector<char const*> argv;
    for (std::string const& word : words)
        argv.push_back(word.c_str());
    std::string userName, password, clientName, newClientName, description, roles, groupRead, groups, fingerprint;
    bool error = false;
    bool const parsed = SecClientConfig::ParseOptions(static_cast<int>(argv.size()), argv.data(),
                                                      {{"-u", userName},
                                                       {"-p", password},
                                                       {"-n", clientName},
                                                       {"-nn", newClientName},
                                                       {"-desc", description},
                                                       {"-rps", roles},
                                                       {"-gread", groupRead},
                                                       {"-groups", groups},
                                                       {SecClientConfig::kFingerprintOption, fingerprint}},
                                                      error);
    ZVCertificateSummary const shown = zvCertificateSummary(zvCFBase64Encode(data, size));
    if (std::any_of(shown.subject.begin(), shown.subject.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }) ||
        shown.subject.find("\u202E") != std::string::npos || A2Wstring(shown.subject).size() > kShownSubjectLimit)
        __builtin_trap();
    zvGroupedFingerprint(shown.fingerprint);
    if (!parsed)
        return 0;
    SecClientConfig::CredentialsAccess(groupRead, groups)->mode();
    SecClientConfig::CheckFingerprintOption(fingerprint, error);
    SecClientConfig::RequireHttpsUrl(description, error);
    if (std::string const normalized = zvNormalizedFingerprint(fingerprint);
        !normalized.empty() && zvNormalizedFingerprint(zvGroupedFingerprint(normalized)) != normalized)
        __builtin_trap();
    try {
        SecClientConfig::ParseRolesPerService(roles);
    } catch (std::runtime_error const&) {
    }
    return 0;
}
