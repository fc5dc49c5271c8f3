/*
 * Converts a CFString to a std::string of its UTF-8 bytes, giving an empty string when the
 * conversion yields no data.
 */
#include "Internal/ZVCFNetworkText.h"
#include "zvCFRef.h"

std::string zvUTF8Of(CFStringRef text)
{
    zvCFRef const bytes(zvCFAssume, CFStringCreateExternalRepresentation(nullptr, text, kCFStringEncodingUTF8, 0));
    if (!bytes)
        return std::string();
    return std::string(reinterpret_cast<char const*>(CFDataGetBytePtr(bytes.get())),
                       static_cast<std::size_t>(CFDataGetLength(bytes.get())));
}
