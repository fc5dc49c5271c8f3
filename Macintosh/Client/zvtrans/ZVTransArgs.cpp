#include "ZVTransArgs.h"

#include "ZVPrinterCommandFilter.h"
#include "ZVTransLog.h"
#include "zvCCFAutoRef.h"

#include <string>

namespace {

// The path as a file-system path: escapes decoded, a trailing "/" dropped.
CFStringRef copyDecodedPath(CFURLRef url)
{
    zvCCFAutoRef const path(CFURLCopyPath(url));
    CFStringRef const decoded = CFURLCreateStringByReplacingPercentEscapes(
        nullptr, static_cast<CFStringRef>(path.zvGet()), CFSTR(""));
    if (decoded == nullptr)
        return nullptr;
    CFIndex const length = CFStringGetLength(decoded);
    if (length < 2 || CFStringGetCharacterAtIndex(decoded, length - 1) != u'/')
        return decoded;
    CFStringRef const trimmed = CFStringCreateWithSubstring(nullptr, decoded, CFRangeMake(0, length - 1));
    CFRelease(decoded);
    return trimmed;
}

} // namespace

void ParseURI(char const* uri, CFStringRef& server, CFStringRef& printer)
{
    zvCCFAutoRef const text(uri != nullptr ? CFStringCreateWithCString(nullptr, uri, kCFStringEncodingUTF8) : nullptr);
    zvCCFAutoRef const url(text.zvGet() != nullptr
                               ? CFURLCreateWithString(nullptr, static_cast<CFStringRef>(text.zvGet()), nullptr)
                               : nullptr);
    if (url.zvGet() == nullptr)
        return;
    server = CFURLCopyHostName(static_cast<CFURLRef>(url.zvGet()));
    zvCCFAutoRef const path(copyDecodedPath(static_cast<CFURLRef>(url.zvGet())));
    CFStringRef const decoded = static_cast<CFStringRef>(path.zvGet());
    CFIndex const length = CFStringGetLength(decoded);
    if (length > 1)
        printer = CFStringCreateWithSubstring(nullptr, decoded, CFRangeMake(1, length - 1));
}

bool zvTransIsPrinterCommandJob(char const* title)
{
    return ZVPrinterCommandFilter::Enabled() &&
        ZVPrinterCommandFilter::Matches(title, [](std::string const& note) { zvTransLogPrintf("%s", note.c_str()); });
}
