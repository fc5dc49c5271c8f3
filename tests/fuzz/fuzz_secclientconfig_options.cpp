// The enrolment tool's command line comes from an administrator or a
// script that passes values on unchecked: the option pairs, the "-groups"
// list and the "-rps" roles either parse or are refused with
// std::runtime_error, never anything else. The words are the input split
// at NUL bytes.
#include "Command.h"
#include "EnrollOptions.h"

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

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
    std::string userName, password, clientName, newClientName, description, roles, groupRead, groups;
    bool error = false;
    bool const parsed = SecClientConfig::ParseOptions(static_cast<int>(argv.size()), argv.data(),
                                                      {{"-u", userName},
                                                       {"-p", password},
                                                       {"-n", clientName},
                                                       {"-nn", newClientName},
                                                       {"-desc", description},
                                                       {"-rps", roles},
                                                       {"-gread", groupRead},
                                                       {"-groups", groups}},
                                                      error);
    if (!parsed)
        return 0;
    SecClientConfig::CredentialsAccess(groupRead, groups)->mode();
    try {
        SecClientConfig::ParseRolesPerService(roles);
    } catch (std::runtime_error const&) {
    }
    return 0;
}
