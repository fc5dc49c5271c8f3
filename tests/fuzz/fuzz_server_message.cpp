// One body of the server-message stream, as the message client reads it,
// for an account that matches the sample corpus.
#include "ZVServerMessage.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string text;
    zvReadServerMessage(std::string(reinterpret_cast<char const*>(data), size), CFSTR("alice"), text);
    return 0;
}
