// The send backend's CUPS arguments: the device URI (the input's first
// line) and the title (the rest) against the control-job names.
#include "ZVTransArgs.h"
#include "ZVZarvelinOfficePrefs.h"
#include "zvCFRef.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Without it the title is never looked at.
    ZVZarvelinOfficePrefs::zvSetIgnoreSuppliesLevelJob(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string const text(reinterpret_cast<char const*>(data), size);
    std::size_t const newline = text.find('\n');
    std::string const uri = text.substr(0, newline).c_str();
    std::string const title = newline == std::string::npos ? std::string() : text.substr(newline + 1).c_str();
    CFStringRef server = nullptr;
    CFStringRef printer = nullptr;
    ParseURI(uri.c_str(), server, printer);
    zvCFRef const serverOwner(zvCFAssume, server);
    zvCFRef const printerOwner(zvCFAssume, printer);
    zvTransIsPrinterCommandJob(title.c_str());
    return 0;
}
