// The capture backend's CUPS arguments: device URI, title and job options
// (the input's lines, in that order) through the checks a job runs.
#include "ZVCupsBackend.h"
#include "zvCFRef.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

class FuzzBackend : public ZVCupsBackend
{
public:
    FuzzBackend() : ZVConsoleApp("zvpmon") {}
};

// The first count lines, the last taking the rest; missing ones are empty.
// CUPS arguments hold no NUL, so each ends at the first.
std::vector<std::string> lines(std::uint8_t const* data, std::size_t size, std::size_t count)
{
    std::string const text(reinterpret_cast<char const*>(data), size);
    std::vector<std::string> result(count);
    std::size_t start = 0;
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t const end = i + 1 < count ? text.find('\n', start) : std::string::npos;
        result[i] = text.substr(start, end - start).c_str();
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::vector<std::string> fields = lines(data, size, 3);
    std::string jobId = "42", user = "jdoe", copies = "1";
    char* argv[] = {fields[0].data(), jobId.data(), user.data(), fields[1].data(), copies.data(), fields[2].data()};
    FuzzBackend backend;
    if (!backend.CheckCommandLineArgs(6, argv))
        return 0;
    CFStringRef application = nullptr;
    backend.zvParseAppleJobAttributes(application);
    zvCFRef const owner(zvCFAssume, application);
    return 0;
}
