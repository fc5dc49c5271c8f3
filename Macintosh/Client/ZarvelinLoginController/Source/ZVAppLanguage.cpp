#include "ZVAppLanguage.h"

#include "ZVStringConv.h"

#include <array>
#include <cstdlib>

namespace {

// The part before the codeset and modifier: "zh_CN.UTF-8@x" gives "zh_CN".
std::string localeName(std::string const& entry)
{
    return entry.substr(0, entry.find_first_of(".@"));
}

std::string firstEntry(char const* list)
{
    std::string const text = list != nullptr ? list : "";
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t const end = std::min(text.find(':', start), text.size());
        std::string name = localeName(text.substr(start, end - start));
        if (!name.empty() && name != "C" && name != "POSIX")
            return name;
        start = end + 1;
    }
    return {};
}

bool isSimplifiedChinese(std::string name)
{
    ToUpper(name);
    return name == "ZH_CN" || name == "ZH_SG" || name == "ZH-HANS" || name == "ZH_HANS" ||
           name.starts_with("ZH-HANS-") || name.starts_with("ZH_HANS_");
}

} // namespace

std::string zvPreferredLocalization(char const* language, char const* lang)
{
    std::string name = firstEntry(language);
    if (name.empty())
        name = firstEntry(lang);
    if (name.empty() || isSimplifiedChinese(name))
        return name.empty() ? name : "zh-Hans";
    return name.substr(0, name.find_first_of("_-"));
}

std::string zvPreferredLocalization()
{
    return zvPreferredLocalization(std::getenv("LANGUAGE"), std::getenv("LANG"));
}

std::string zvAppLanguageCode(std::string localization)
{
    static std::array<char const*, 5> const kept = {"EN", "FR", "DE", "IT", "ES"};
    ToUpper(localization);
    for (char const* code : kept)
        if (localization == code)
            return localization;
    return localization == "ZH-HANS" ? "ZH" : std::string();
}
