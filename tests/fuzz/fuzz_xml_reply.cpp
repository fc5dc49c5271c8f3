// A service's XML reply: cleaned and read as the message layer reads it,
// handed to the reader as it arrived, and unescaped as a form field is.
#include "ZVXML_Parser.h"
#include "zvCFRef.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto const length = static_cast<long>(size);
    zvCFRef const cleanedReply(zvCFAssume, ZVXML_Parser::createDictionaryForXMLData(data, length));
    zvCFRef const raw(zvCFAssume, CFDataCreate(nullptr, data, length));
    zvCFRef const rawReply(zvCFAssume, ZVXML_Parser::createDictionaryForXMLData(raw.get()));
    zvCFRef const unescaped(zvCFAssume, ZVXML_Parser::GetCleanData(data, length, true, 4));
    return 0;
}
