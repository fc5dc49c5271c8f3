#include "ZVTransErrorLine.h"

#include "ZVCupsReporter.h"
#include "zvCFRef.h"
#include "zvCFStringUtils.h"
#include "zvErrorLog.h"

#include <cstdio>
#include <string>

namespace {

// Servers end their messages with line feeds that would make the CUPS line
// break or end early.
std::string withoutOuterLineFeeds(std::string const& text)
{
    std::size_t const first = text.find_first_not_of('\n');
    if (first == std::string::npos)
        return {};
    std::size_t const last = text.find_last_not_of('\n');
    return text.substr(first, last - first + 1);
}

} // namespace

void HandleErrorCode(ZVCupsReporter const& reporter, unsigned code, CFStringRef& message, char const* failure,
                     std::string_view after)
{
    zvCFRef const owner(zvCFAssume, message);
    message = nullptr;
    if (code == 0)
        return;
    std::string text;
    std::string utf8;
    if (owner && zvGetUTF8String(owner.get(), utf8))
        text = withoutOuterLineFeeds(utf8);
    // An empty message would leave the line without words.
    if (text.empty())
        text = failure;
    char numbers[48];
    std::snprintf(numbers, sizeof numbers, " (%u, %#010x)", code, code);
    text.append(numbers).append(after);
    zvErrorLog log;
    log.Append("ERROR: ");
    log.Append(text);
    reporter.Error(text);
}
