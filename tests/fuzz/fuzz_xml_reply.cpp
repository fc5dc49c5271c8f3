// A service's XML reply: cleaned and read as the message layer reads it,
// handed to the reader as it arrived, and unescaped as a form field is.
#include "ZVXML_Parser.h"
#include "zvCCFAutoRef.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto const length = static_cast<long>(size);
    zvCCFAutoRef const cleanedReply(ZVXML_Parser::createDictionaryForXMLData(data, length));
    zvCCFAutoRef const raw(CFDataCreate(nullptr, data, length));
    zvCCFAutoRef const rawReply(ZVXML_Parser::createDictionaryForXMLData(static_cast<CFDataRef>(raw.zvGet())));
    zvCCFAutoRef const unescaped(ZVXML_Parser::GetCleanData(data, length, true, 4));
    return 0;
}
