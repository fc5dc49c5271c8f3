#pragma once
// Where a service's keychain and the file holding its password lie; chosen
// by the enrolment tool.
#include <string>

namespace VNTZVCore {

struct KeychainParams
{
    std::string keychainPath;
    std::string passwordFilePath;
};

} // namespace VNTZVCore
