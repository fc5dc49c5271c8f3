#include "IOKitLib.h"

#include "ZVSmallFile.h"
#include "zvCFRef.h"

#include <cstdlib>
#include <string>

namespace {

constexpr io_service_t kPlatformExpert = 1;
// A serial number or machine id is one short line; a larger file is none
// of ours.
constexpr std::size_t kMaxSerialBytes = 256;

char const* kMachineIdPath = "/etc/machine-id";

std::string pathFor(char const* variable, char const* fallback)
{
    char const* value = std::getenv(variable);
    return value != nullptr && *value != '\0' ? value : fallback;
}

// The first line of the file without surrounding blanks; empty when the
// file cannot be read, is no regular file (a FIFO would block the reader,
// a device never end) or is larger than a serial number can be.
std::string firstLine(std::string const& path)
{
    std::string text;
    if (zvReadSmallFile(path, kMaxSerialBytes, ZVFileLinks::kFollow, text) != ZVSmallFileRead::kRead)
        return {};
    text = text.substr(0, text.find_first_of("\r\n"));
    std::size_t const first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

CFStringRef copyTextOf(std::string const& path)
{
    std::string const text = firstLine(path);
    if (text.empty())
        return nullptr;
    return CFStringCreateWithBytes(nullptr, reinterpret_cast<UInt8 const*>(text.data()),
                                   static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false);
}

CFStringRef copySerialNumber()
{
    return copyTextOf(pathFor("ZV_MACHINE_ID_FILE", kMachineIdPath));
}

} // namespace

CFMutableDictionaryRef IOServiceMatching(char const* name)
{
    if (name == nullptr)
        return nullptr;
    zvCFRef const className(zvCFAssume, CFStringCreateWithCString(nullptr, name, kCFStringEncodingUTF8));
    if (!className)
        return nullptr;
    CFMutableDictionaryRef const matching =
        CFDictionaryCreateMutable(nullptr, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    CFDictionarySetValue(matching, CFSTR("IOProviderClass"), className.get());
    return matching;
}

io_service_t IOServiceGetMatchingService(mach_port_t, CFDictionaryRef matching)
{
    // The call takes over the caller's reference to the dictionary.
    zvCFRef const consumed(zvCFAssume, matching);
    auto const className = static_cast<CFStringRef>(CFDictionaryGetValue(matching, CFSTR("IOProviderClass")));
    bool const isPlatformExpert =
        className != nullptr && CFStringCompare(className, CFSTR("IOPlatformExpertDevice"), 0) == kCFCompareEqualTo;
    return isPlatformExpert ? kPlatformExpert : IO_OBJECT_NULL;
}

CFTypeRef IORegistryEntryCreateCFProperty(io_registry_entry_t entry, CFStringRef key, CFAllocatorRef, IOOptionBits)
{
    if (entry != kPlatformExpert || key == nullptr ||
        CFStringCompare(key, CFSTR("IOPlatformSerialNumber"), 0) != kCFCompareEqualTo)
        return nullptr;
    return copySerialNumber();
}

kern_return_t IOObjectRelease(io_object_t object)
{
    return object == IO_OBJECT_NULL ? kIOReturnBadArgument : KERN_SUCCESS;
}
