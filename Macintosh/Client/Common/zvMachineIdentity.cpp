/*
 * Reads who and where this process runs from the system. The serial number comes from the I/O
 * registry's platform-expert entry, the computer and local host names from the dynamic store, and
 * the login name from the password database. The wide-string forms wrap the CoreFoundation ones
 * and clear their output first, so a failure leaves it empty. Failures are traced. The functions
 * keep no state and need no order of calls.
 */
#include "zvMachineIdentity.h"

#include "IOKitLib.h"
#include "SystemConfiguration.h"
#include "ZVTrace.h"
#include "zvCFRef.h"
#include "zvCFStringUtils.h"
#include "zvCFunctionTracer.h"

#include <cerrno>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace {

// Big enough for any passwd entry the system hands out.
constexpr std::size_t kPasswdBufferSize = 16384;

void traceFatal(std::wstring const& text)
{
    ZVTrace trace(true);
    trace << eZVSeverityFatal;
    if (trace.isTracing())
        trace << text;
    trace.log();
}

} // namespace

void zvCopyMachineSerialNumber(CFStringRef& serial)
{
    zvCFunctionTracer tracer("zvCopyMachineSerialNumber", static_cast<void const*>(&serial),
                             zvCFunctionTracer::eZVRetCFString);
    // Set before any exit, so a failed look-up always leaves serial null.
    serial = nullptr;
    io_service_t const platformExpert =
        IOServiceGetMatchingService(kIOMasterPortDefault, IOServiceMatching("IOPlatformExpertDevice"));
    if (platformExpert == IO_OBJECT_NULL) {
        tracer.Trace("platformExpert == NULL.", true);
        return;
    }
    CFTypeRef const value =
        IORegistryEntryCreateCFProperty(platformExpert, CFSTR("IOPlatformSerialNumber"), kCFAllocatorDefault, 0);
    // The service handle is released as soon as the property is copied; the property is a created
    // reference that passes to the caller.
    IOObjectRelease(platformExpert);
    if (value == nullptr) {
        tracer.Trace("serialNumberAsCFString == NULL.", true);
        return;
    }
    serial = static_cast<CFStringRef>(value);
}

void zvCopyMachineSerialNumber(std::wstring& serial)
{
    zvCFunctionTracer tracer("zvCopyMachineSerialNumber(wstring)", nullptr, zvCFunctionTracer::eZVRetNone);
    serial.clear();
    CFStringRef rcfsMachineSerialNumber = nullptr;
    zvCopyMachineSerialNumber(rcfsMachineSerialNumber);
    // owner takes the copied string, so it is released on every path after the conversion.
    zvCFRef owner(zvCFAssume, rcfsMachineSerialNumber);
    if (rcfsMachineSerialNumber == nullptr)
        tracer.Trace("zvCopyMachineSerialNumber() failed.", true);
    else if (!zvGetWString(rcfsMachineSerialNumber, serial))
        tracer.Trace("zvGetWString(rcfsMachineSerialNumber) failed.", true);
}

void zvGetComputerName(std::wstring& name)
{
    zvCFunctionTracer tracer("zvGetComputerName", nullptr, zvCFunctionTracer::eZVRetNone);
    name.clear();
    CFStringEncoding nameEncoding = kCFStringEncodingInvalidId;
    CFStringRef const cfsCompName = SCDynamicStoreCopyComputerName(nullptr, &nameEncoding);
    zvCFRef owner(zvCFAssume, cfsCompName);
    // Traced before conversion, with whatever encoding the store reported, even when no name came
    // back.
    tracer.TraceCFPrintf(CFSTR("cfsCompName = '%@' nameEncoding = %u"), cfsCompName, nameEncoding);
    zvGetWString(cfsCompName, name);
}

void zvGetComputerBonjourName(std::wstring& name)
{
    name.clear();
    zvCFRef localName(zvCFAssume, SCDynamicStoreCopyLocalHostName(nullptr));
    // The suffix is added only to a non-empty name, so a failure leaves name empty.
    if (zvGetWString(localName.get(), name) && !name.empty())
        name += L".local";
}

void zvGetProcessUserName(std::string& name)
{
    // The re-entrant look-up: the login controller asks from several threads.
    std::vector<char> buffer(kPasswdBufferSize);
    passwd entry{};
    passwd* found = nullptr;
    errno = 0;
    // getpwuid_r returns its error number. When it returns 0 but found is null, no entry exists
    // and errno is reported instead.
    int const rc = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
    if (found == nullptr || found->pw_name == nullptr) {
        traceFatal(L"zvGetProcessUserName: getpwuid() failed. errno = " + std::to_wstring(rc != 0 ? rc : errno));
        return;
    }
    name = found->pw_name;
}

CFStringRef zvCopyProcessUserName()
{
    std::string name;
    zvGetProcessUserName(name);
    // With no user name, name stays empty and an empty string is created.
    return CFStringCreateWithCString(nullptr, name.c_str(), CFStringGetSystemEncoding());
}
