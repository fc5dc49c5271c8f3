/*
 * Pulls the application name out of a CUPS options string as a new CFString, leaving the output
 * alone on any miss.
 */
#include "zvJobOptions.h"

#include <string>
#include <string_view>

namespace {

constexpr std::string_view kApplicationKey = "com.apple.print.JobInfo.PMApplicationName";

} // namespace

void zvParseAppleJobAttributes(char const* optionsText, CFStringRef& application)
{
    if (optionsText == nullptr)
        return;
    std::string_view const options(optionsText);
    // The first occurrence of the key anywhere in the text is used.
    std::size_t const key = options.find(kApplicationKey);
    if (key == std::string_view::npos)
        return;
    std::size_t const equals = options.find('=', key);
    if (equals == std::string_view::npos)
        return;
    std::size_t const start = equals + 1;
    std::size_t end = start;
    // A blank inside single quotes belongs to the value.
    bool quoted = false;
    // Example: "...PMApplicationName='My App' copies=1" stops at the blank after the closing
    // quote, giving "'My App'".
    for (; end < options.size() && !(options[end] == ' ' && !quoted); ++end) {
        if (options[end] == '\'')
            quoted = !quoted;
    }
    std::string const value(options.substr(start, end - start));
    CFStringRef const made = CFStringCreateWithCString(kCFAllocatorDefault, value.c_str(), kCFStringEncodingUTF8);
    // If the value is not valid UTF-8, the creation fails and application keeps its previous
    // value.
    if (made != nullptr)
        application = made;
}
