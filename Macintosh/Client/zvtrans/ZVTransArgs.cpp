/*
 * Reads the send backend's device URI and checks its job title. ParseURI strips any password
 * first, then checks UTF-8, escaped NUL, URL syntax and scheme in that order, so the first failing
 * check names the result. Only after all four pass does it take the host as server and the decoded
 * path as printer.
 */
#include "ZVTransArgs.h"

#include "ZVPrinterCommandFilter.h"
#include "zvCFRef.h"
#include "zvErrorLog.h"
#include "zvSecretMask.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kEscapedNUL = "%00";
constexpr std::string_view kSchemePrefix = "zvtrans://";

// Schemes compare without regard to case.
bool hasOurScheme(std::string_view uri)
{
    return uri.size() >= kSchemePrefix.size() &&
           std::equal(kSchemePrefix.begin(), kSchemePrefix.end(), uri.begin(),
                      [](char ours, char given) { return ours == std::tolower(static_cast<unsigned char>(given)); });
}

// The path as a file-system path: escapes decoded, a trailing "/" dropped.
CFStringRef copyDecodedPath(CFURLRef url)
{
    zvCFRef const path(zvCFAssume, CFURLCopyPath(url));
    // Passing an empty set of characters to leave escaped decodes every escape; the result is null
    // when the escapes do not decode.
    zvCFRef decoded(zvCFAssume, CFURLCreateStringByReplacingPercentEscapes(nullptr, path.get(), CFSTR("")));
    if (!decoded)
        return nullptr;
    CFIndex const length = CFStringGetLength(decoded.get());
    // Only a trailing slash after at least one other character is dropped: "/office/" becomes
    // "/office", while "/" stays and leaves ParseURI no printer.
    if (length < 2 || CFStringGetCharacterAtIndex(decoded.get(), length - 1) != u'/')
        return decoded.release();
    return CFStringCreateWithSubstring(nullptr, decoded.get(), CFRangeMake(0, length - 1));
}

CFStringRef copyWithoutPassword(char const* uri)
{
    std::string text(uri);
    ZVURIPassword const password = zvFindURIPassword(text);
    if (password.begin != std::string::npos)
        text.erase(password.begin - 1, password.end - password.begin + 1);
    return CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
}

} // namespace

ZVTransURIResult ParseURI(char const* uri, CFStringRef& server, CFStringRef& printer)
{
    zvCFRef const text(zvCFAssume, uri != nullptr ? copyWithoutPassword(uri) : nullptr);
    if (!text)
        return ZVTransURIResult::NotUTF8;
    // An escaped NUL would cut the name short wherever it is handed on.
    if (std::string_view(uri).find(kEscapedNUL) != std::string_view::npos)
        return ZVTransURIResult::HoldsNUL;
    zvCFRef const url(zvCFAssume, CFURLCreateWithString(nullptr, text.get(), nullptr));
    if (!url)
        return ZVTransURIResult::NotURL;
    // A queue set up for another backend must not reach a routing server.
    if (!hasOurScheme(uri))
        return ZVTransURIResult::WrongScheme;
    server = CFURLCopyHostName(url.get());
    zvCFRef const path(zvCFAssume, copyDecodedPath(url.get()));
    CFStringRef const decoded = path.get();
    CFIndex const length = CFStringGetLength(decoded);
    // Starting at index 1 skips the leading "/"; a path of length 1 or less leaves printer null.
    if (length > 1)
        printer = CFStringCreateWithSubstring(nullptr, decoded, CFRangeMake(1, length - 1));
    // A URL always has a host here: one without is no URL.
    if (server == nullptr)
        return ZVTransURIResult::NotURL;
    return printer == nullptr ? ZVTransURIResult::NoPrinter : ZVTransURIResult::Parsed;
}

char const* zvTransURIResultText(ZVTransURIResult result)
{
    switch (result) {
    case ZVTransURIResult::Parsed:
        break;
    case ZVTransURIResult::NotUTF8:
        return "The device URI is not valid UTF-8";
    case ZVTransURIResult::NotURL:
        return "The device URI is not a valid URL with a server";
    case ZVTransURIResult::NoPrinter:
        return "The device URI names no printer";
    case ZVTransURIResult::HoldsNUL:
        return "The device URI holds a NUL character";
    case ZVTransURIResult::WrongScheme:
        return "The device URI does not begin with zvtrans://";
    }
    // Parsed breaks out of the switch and gets the empty text.
    return "";
}

bool zvTransIsPrinterCommandJob(char const* title)
{
    // Enabled is asked first, so with the filter off the title is never matched; each note Matches
    // hands back goes to the error log.
    return ZVPrinterCommandFilter::Enabled() &&
           ZVPrinterCommandFilter::Matches(title, [](std::string const& note) { zvErrorLog().Append(note); });
}
