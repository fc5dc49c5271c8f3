/*
 * Builds the preferred language list from the locale environment. Each entry is reduced to a tag,
 * and empty or repeated tags are dropped, so the list keeps the first position of each language.
 */
#include "CFLocale.h"
#include "CFString.h"
#include "zvCFRef.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// "de_DE.UTF-8@euro" -> "de-DE"; "" for C, POSIX and empty entries.
std::string languageTag(std::string entry)
{
    // substr(0, npos) keeps the whole entry when it has no '.' or '@', e.g. "fr" stays "fr".
    entry = entry.substr(0, entry.find_first_of(".@"));
    if (entry == "C" || entry == "POSIX")
        return {};
    for (char& character : entry)
        character = character == '_' ? '-' : character;
    return entry;
}

std::vector<std::string> environmentEntries()
{
    std::vector<std::string> entries;
    if (char const* list = std::getenv("LANGUAGE")) {
        std::string const text(list);
        // Using <= lets a trailing colon or an empty value yield a final empty entry, e.g. "fr:"
        // gives "fr" and "". languageTag turns it into an empty tag, which is skipped later.
        for (std::size_t start = 0; start <= text.size();) {
            std::size_t const colon = std::min(text.find(':', start), text.size());
            entries.push_back(text.substr(start, colon - start));
            start = colon + 1;
        }
    }
    // Only the first set, non-empty variable is taken, so LANG is ignored whenever LC_ALL has a
    // value.
    for (char const* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        char const* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            entries.emplace_back(value);
            break;
        }
    }
    return entries;
}

} // namespace

CFArrayRef CFLocaleCopyPreferredLanguages()
{
    CFMutableArrayRef languages = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    for (std::string const& entry : environmentEntries()) {
        std::string const tag = languageTag(entry);
        zvCFRef const language(
            zvCFAssume, tag.empty() ? nullptr : CFStringCreateWithCString(nullptr, tag.c_str(), kCFStringEncodingUTF8));
        CFIndex const count = CFArrayGetCount(languages);
        // de-DE from both LANGUAGE and LANG is appended once, at its first position.
        if (language && !CFArrayContainsValue(languages, CFRangeMake(0, count), language.get()))
            CFArrayAppendValue(languages, language.get());
    }
    return languages;
}
