#include "SystemConfiguration.h"

#include "ZVSmallFile.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

char const* kMachineInfoPath = "/etc/machine-info";
constexpr char kPrettyKey[] = "PRETTY_HOSTNAME=";
// machine-info is a handful of short lines; a larger file is none of ours.
constexpr std::size_t kMaxMachineInfoBytes = 8192;

std::string machineInfoPath()
{
    char const* value = std::getenv("ZV_MACHINE_INFO_FILE");
    return value != nullptr && *value != '\0' ? value : kMachineInfoPath;
}

// Whoever can replace the file must not make the reader wait on a FIFO or
// read a device without end: such a file, or one past the limit, reads as
// absent.
std::string readMachineInfo(std::string const& path)
{
    std::string text;
    if (zvReadSmallFile(path, kMaxMachineInfoBytes, ZVFileLinks::kFollow, text) != ZVSmallFileRead::kRead)
        return {};
    return text;
}

// The value as the shell would read it: quotes dropped, a backslash takes
// the next character as it is.
std::string unquote(std::string_view value)
{
    std::string out;
    char quote = '\0';
    for (std::size_t i = 0; i < value.size(); ++i) {
        char const c = value[i];
        if (c == '\\' && quote != '\'' && i + 1 < value.size())
            out.push_back(value[++i]);
        else if ((c == '"' || c == '\'') && (quote == '\0' || quote == c))
            quote = quote == '\0' ? c : '\0';
        else
            out.push_back(c);
    }
    return out;
}

std::string prettyHostname()
{
    std::string const text = readMachineInfo(machineInfoPath());
    std::string value;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t const end = std::min(text.find('\n', pos), text.size());
        std::string_view const line = std::string_view(text).substr(pos, end - pos);
        if (line.starts_with(kPrettyKey))
            value = unquote(line.substr(sizeof kPrettyKey - 1));
        pos = end + 1;
    }
    return value;
}

std::string hostName()
{
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

CFStringRef copyUTF8(std::string const& text)
{
    if (text.empty())
        return nullptr;
    return CFStringCreateWithBytes(nullptr, reinterpret_cast<UInt8 const*>(text.data()),
                                   static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false);
}

} // namespace

CFStringRef SCDynamicStoreCopyComputerName(SCDynamicStoreRef, CFStringEncoding* nameEncoding)
{
    std::string name = prettyHostname();
    if (name.empty())
        name = hostName();
    CFStringRef const result = copyUTF8(name);
    if (result != nullptr && nameEncoding != nullptr)
        *nameEncoding = kCFStringEncodingUTF8;
    return result;
}

CFStringRef SCDynamicStoreCopyLocalHostName(SCDynamicStoreRef)
{
    std::string const name = hostName();
    return copyUTF8(name.substr(0, name.find('.')));
}
