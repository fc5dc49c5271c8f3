/*
 * Chooses the interface localization from the main bundle's offered localizations, or from the
 * first preferred language when none are offered, and maps it to the application's language codes.
 */
#include "ZVAppLanguage.h"

#include "CoreFoundation.h"
#include "ZVStringConv.h"
#include "zvCFRef.h"
#include "zvCFStringUtils.h"

#include <array>

namespace {

// Taken by value, so upper-casing leaves the caller's tag alone.
bool isSimplifiedChinese(std::string name)
{
    ToUpper(name);
    return name == "ZH-CN" || name == "ZH-SG" || name == "ZH-HANS" || name.starts_with("ZH-HANS-");
}

// A language tag ("de-AT", "zh-CN") as a localization's name.
std::string localizationOf(std::string const& tag)
{
    // Without "-" the whole tag stays: "de-AT" gives "de", and "de" stays "de".
    return isSimplifiedChinese(tag) ? std::string("zh-Hans") : tag.substr(0, tag.find('-'));
}

std::string firstOf(CFArrayRef names)
{
    // An empty array gives empty text.
    return CFArrayGetCount(names) > 0 ? zvUTF8Text(static_cast<CFStringRef>(CFArrayGetValueAtIndex(names, 0)))
                                      : std::string();
}

} // namespace

std::string zvPreferredLocalization()
{
    zvCFRef const offered(zvCFAssume, CFBundleCopyBundleLocalizations(CFBundleGetMainBundle()));
    // CoreFoundation matches the offered list against the user's preferences.
    if (CFArrayGetCount(offered.get()) > 0) {
        zvCFRef const chosen(zvCFAssume, CFBundleCopyPreferredLocalizationsFromArray(offered.get()));
        return firstOf(chosen.get());
    }
    zvCFRef const languages(zvCFAssume, CFLocaleCopyPreferredLanguages());
    std::string const first = firstOf(languages.get());
    return first.empty() ? first : localizationOf(first);
}

std::string zvAppLanguageCode(std::string localization)
{
    static std::array<char const*, 5> const kept = {"EN", "FR", "DE", "IT", "ES"};
    ToUpper(localization);
    for (char const* code : kept)
        if (localization == code)
            return localization;
    // "zh-Hans" gives "ZH"; "pt" gives empty text.
    return localization == "ZH-HANS" ? "ZH" : std::string();
}
