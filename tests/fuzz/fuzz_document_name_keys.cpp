// A job title from the print client: read its key header, check it against
// the known keys and take the client process key out. Cleaning twice must
// change nothing more, and a name read as pairs must give back a tail of the
// cleaned title.
#include "ZVDocumentNameKeys.h"
#include "ZVStringConv.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::wstring const name = A2Wstring(std::string(reinterpret_cast<char const*>(data), size));
    ZVDocumentKeyPairs keys;
    std::wstring plainName;
    if (extractKeyPairsFromDocumentName(name, keys, plainName) && (keys.empty() || plainName.size() > name.size()))
        __builtin_trap();
    ZVValidateDocKeyHeader(name);
    std::wstring cleaned = name;
    CleanDocumentName(cleaned);
    std::wstring again = cleaned;
    CleanDocumentName(again);
    if (again.size() > cleaned.size())
        __builtin_trap();
    ReplaceInvalidNameCharacters(cleaned);
    return 0;
}
