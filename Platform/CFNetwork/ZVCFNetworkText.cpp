#include "Internal/ZVCFNetworkText.h"

std::string zvUTF8Of(CFStringRef text)
{
    CFDataRef const bytes = CFStringCreateExternalRepresentation(nullptr, text, kCFStringEncodingUTF8, 0);
    if (bytes == nullptr)
        return std::string();
    std::string result(reinterpret_cast<char const*>(CFDataGetBytePtr(bytes)),
                       static_cast<std::size_t>(CFDataGetLength(bytes)));
    CFRelease(bytes);
    return result;
}
