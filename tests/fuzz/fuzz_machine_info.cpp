// The machine's serial number and computer name come from files that the
// administrator (or a package) writes: whatever they hold, the readers
// give a text or nothing. The first byte picks which file the rest goes
// into.
#include "IOKitLib.h"
#include "ScopedEnv.h"
#include "SystemConfiguration.h"
#include "TempDir.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

struct Files
{
    zvtest::TempDir dir;
    zvtest::ScopedEnv machineId{"ZV_MACHINE_ID_FILE", dir.file("machine-id").c_str()};
    zvtest::ScopedEnv machineInfo{"ZV_MACHINE_INFO_FILE", dir.file("machine-info").c_str()};
};

std::unique_ptr<Files> files;

void release(CFTypeRef value)
{
    if (value != nullptr)
        CFRelease(value);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    files = std::make_unique<Files>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size == 0)
        return 0;
    std::string const content(reinterpret_cast<char const*>(data) + 1, size - 1);
    zvtest::writeFile(files->dir.file(data[0] % 2 == 0 ? "machine-id" : "machine-info"), content);
    io_service_t const expert =
        IOServiceGetMatchingService(kIOMasterPortDefault, IOServiceMatching("IOPlatformExpertDevice"));
    release(IORegistryEntryCreateCFProperty(expert, CFSTR("IOPlatformSerialNumber"), nullptr, 0));
    IOObjectRelease(expert);
    CFStringEncoding encoding = 0;
    release(SCDynamicStoreCopyComputerName(nullptr, &encoding));
    return 0;
}
