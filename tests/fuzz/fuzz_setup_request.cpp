// The setup helper's request: arguments (the input's lines up to the first
// empty one) and standard input (the rest), checked as root checks them.
#include "ZVSetupRequest.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string const text(reinterpret_cast<char const*>(data), size);
    std::size_t const blank = text.find("\n\n");
    std::string const head = text.substr(0, blank);
    std::string const input = blank == std::string::npos ? std::string() : text.substr(blank + 2);
    std::vector<std::string> args;
    for (std::size_t start = 0; start <= head.size();) {
        std::size_t const end = std::min(head.find('\n', start), head.size());
        args.push_back(head.substr(start, end - start));
        start = end + 1;
    }
    ZVSetupRequest request;
    std::string refusal;
    zvParseSetupRequest(args, input, request, refusal);
    return 0;
}
