#include "ZVTransArgs.h"

#include "ZVPathRoot.h"
#include "ZVStringUtil.h"
#include "ZVTransLog.h"
#include "ZVZarvelinOfficePrefs.h"
#include "zvCFRef.h"

#include <set>
#include <string>

namespace {

constexpr char kControlJobNamesPath[] = "/Library/Application Support/Zarvelin/ZVControlJobNames.txt";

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
