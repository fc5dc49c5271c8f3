#include "ZVTransArgs.h"

#include "ZVPrinterCommandFilter.h"
#include "ZVTransLog.h"
#include "zvCFRef.h"

#include <string>

namespace {

// The path as a file-system path: escapes decoded, a trailing "/" dropped.
CFStringRef copyDecodedPath(CFURLRef url)
{
    zvCFRef const path(zvCFAssume, CFURLCopyPath(url));
    zvCFRef decoded(zvCFAssume, CFURLCreateStringByReplacingPercentEscapes(nullptr, path.get(), CFSTR("")));
    if (!decoded)
        return nullptr;
    CFIndex const length = CFStringGetLength(decoded.get());
    if (length < 2 || CFStringGetCharacterAtIndex(decoded.get(), length - 1) != u'/')
        return decoded.release();
    return CFStringCreateWithSubstring(nullptr, decoded.get(), CFRangeMake(0, length - 1));
}

} // namespace

void ParseURI(char const* uri, CFStringRef& server, CFStringRef& printer)
{
    zvCFRef const text(zvCFAssume,
                       uri != nullptr ? CFStringCreateWithCString(nullptr, uri, kCFStringEncodingUTF8) : nullptr);
    zvCFRef const url(zvCFAssume, text ? CFURLCreateWithString(nullptr, text.get(), nullptr) : nullptr);
    if (!url)
        return;
    server = CFURLCopyHostName(url.get());
    zvCFRef const path(zvCFAssume, copyDecodedPath(url.get()));
    CFStringRef const decoded = path.get();
    CFIndex const length = CFStringGetLength(decoded);
    if (length > 1)
        printer = CFStringCreateWithSubstring(nullptr, decoded, CFRangeMake(1, length - 1));
}

bool zvTransIsPrinterCommandJob(char const* title)
{
    return ZVPrinterCommandFilter::Enabled() && ZVPrinterCommandFilter::Matches(title, [](std::string const& note) {
               zvTransLogPrintf("%s", note.c_str());
           });
}
