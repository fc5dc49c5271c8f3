#include "ZVTransArgs.h"

#include "ZVPathRoot.h"
#include "ZVStringUtil.h"
#include "ZVTransLog.h"
#include "ZVZarvelinOfficePrefs.h"
#include "zvCCFAutoRef.h"

#include <set>
#include <string>

namespace {

constexpr char kControlJobNamesPath[] = "/Library/Application Support/Zarvelin/ZVControlJobNames.txt";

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
    if (!ZVZarvelinOfficePrefs::zvGetIgnoreSuppliesLevelJob())
        return false;
    zvTransLogPrintf("Need to check Printer Command print job.");
    std::set<std::string> names;
    bool loadedFromFile = false;
    ZVZarvelinOfficePrefs::zvGetGetControlJobNames(zvRootedPath(kControlJobNamesPath).c_str(), names,
                                                   loadedFromFile);
    zvTransLogPrintf("setCtrlJobNames.size() = %lu bLoadedFromFile = %s", static_cast<unsigned long>(names.size()),
                     loadedFromFile ? "true" : "false");
    std::string const titleText(title);
    if (names.count(titleText) != 0) {
        zvTransLogPrintf("Ignoring Printer Command print job.");
        return true;
    }
    zvTransLogPrintf("Trying pattern match for command print job.");
    for (std::string const& name : names) {
        if (zvStartsWithStr(titleText, name)) {
            zvTransLogPrintf("Matched by StartsWith - ignoring Printer Command print job.");
            return true;
        }
    }
    return false;
}
