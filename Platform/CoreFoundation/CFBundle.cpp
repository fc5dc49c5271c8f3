/*
 * Finds localized texts in a resource folder. The bundle object lists the "*.lproj" subfolders
 * once and caches each string table by path, both under its mutex. CFBundleCopyLocalizedString
 * asks CFBundleCopyPreferredLocalizationsFromArray to rank the listed localizations against the
 * user's preferred languages, then takes the first table that holds the key as a string. Matching
 * works on normalized tags: an exact tag match wins, else a localization with the same language
 * and script. When nothing fits, "en" is used, or else the first offered localization.
 */
#include "CFBundle.h"
#include "CFDictionary.h"
#include "CFLocale.h"
#include "Internal/CFFiles.h"
#include "Internal/CFObject.h"
#include "Internal/CFPropertyListIO.h"
#include "Internal/CFText.h"
#include "zvCFRef.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <map>
#include <mutex>

namespace {

// The size cap given to zvCFReadFile for one table, 4 MiB.
constexpr std::size_t kMaxTableSize = 4 << 20;
constexpr std::string_view kLocalizationSuffix = ".lproj";

std::string utf8Of(CFStringRef string)
{
    std::string text;
    // A null or non-string tag gives an empty text.
    if (ZVCFString const* source = zvCFCast<ZVCFString>(string))
        zvCFAppendUTF8(text, source->text, '_');
    return text;
}

bool isPlainName(std::string const& name)
{
    // Refuses empty names, names starting with a dot and names containing a slash, so a table name
    // joined into a path cannot leave its localization folder.
    return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos;
}

// A comparable form of a language tag: lower case, "-" for "_".
std::string normalized(CFStringRef tag)
{
    std::string text = utf8Of(tag);
    for (char& character : text)
        character = character == '_'
                        ? '-'
                        : static_cast<char>(character >= 'A' && character <= 'Z' ? character + 32 : character);
    return text;
}

std::string languagePart(std::string const& tag)
{
    // With no "-", find gives npos and the whole tag is the language.
    return tag.substr(0, tag.find('-'));
}

// The script a normalized tag is written in: its own script subtag, else
// for Chinese the one its region reads (Traditional in Taiwan, Hong Kong and
// Macao, Simplified elsewhere), else none.
std::string scriptPart(std::string const& tag)
{
    std::string region;
    for (std::size_t start = tag.find('-'); start != std::string::npos;) {
        std::size_t const end = tag.find('-', start + 1);
        std::string subtag = tag.substr(start + 1, end - start - 1);
        // A four-letter subtag is taken as the script, for example "hant" in "zh-hant-tw". The
        // first other subtag is kept as the region.
        if (subtag.size() == 4)
            return subtag;
        if (region.empty())
            region = subtag;
        start = end;
    }
    if (languagePart(tag) != "zh")
        return {};
    // Example: "zh-tw" reads as "hant" and "zh" as "hans", so "zh-Hans" does not serve "zh-TW".
    return region == "tw" || region == "hk" || region == "mo" ? "hant" : "hans";
}

// A localization serves a language written in the same script only: a
// Traditional Chinese reader is better served by English than Simplified.
bool servesLanguage(std::string const& localization, std::string const& wanted)
{
    return languagePart(localization) == languagePart(wanted) && scriptPart(localization) == scriptPart(wanted);
}

void appendOnce(CFMutableArrayRef list, const void* value)
{
    // Keeps each localization only once when several preferred languages select it.
    if (!CFArrayContainsValue(list, CFRangeMake(0, CFArrayGetCount(list)), value))
        CFArrayAppendValue(list, value);
}

// The offered localizations that fit one preferred language.
void appendFitting(CFMutableArrayRef result, CFArrayRef offered, CFStringRef language)
{
    std::string const wanted = normalized(language);
    CFIndex const count = CFArrayGetCount(offered);
    bool found = false;
    // First pass: localizations whose whole normalized tag equals the wanted one, such as "de_AT"
    // for "de-at".
    for (CFIndex index = 0; index < count; ++index)
        if (normalized(static_cast<CFStringRef>(CFArrayGetValueAtIndex(offered, index))) == wanted) {
            appendOnce(result, CFArrayGetValueAtIndex(offered, index));
            found = true;
        }
    // The second pass runs only when nothing matched exactly. It then adds, in offered order,
    // every localization with the same language and script, such as "de" and "de-CH" for "de-AT".
    for (CFIndex index = 0; index < count && !found; ++index) {
        auto const localization = static_cast<CFStringRef>(CFArrayGetValueAtIndex(offered, index));
        if (servesLanguage(normalized(localization), wanted))
            appendOnce(result, localization);
    }
}

} // namespace

struct ZVCFBundle final : ZVCFObject
{
    static constexpr CFTypeID kType = kZVCFTypeBundle;
    explicit ZVCFBundle(std::string resources) : ZVCFObject(kType, false, true), resourceFolder(std::move(resources)) {}
    void describe(std::u16string& out, int) const override
    {
        zvCFAppendASCII(out, "<CFBundle " + resourceFolder + ">");
    }

    std::vector<std::string> const& localizations();
    // The table's dictionary (kept by the bundle), or null.
    CFDictionaryRef table(std::string const& localization, std::string const& name);

    std::string const resourceFolder;
    std::mutex mutex;
    // Set once the folder has been scanned, even when it could not be opened, so a missing folder
    // is not retried and gives an empty list.
    bool listed = false;
    std::vector<std::string> localizationNames;
    // A cache keyed by table path. A null entry records a table that was missing or unusable, so
    // that table is not read again. The dictionaries are held for the bundle's life.
    std::map<std::string, CFDictionaryRef> tables;
};

std::vector<std::string> const& ZVCFBundle::localizations()
{
    std::lock_guard lock(mutex);
    if (listed)
        return localizationNames;
    // Setting the flag before the scan is harmless here, because the lock is held until the list
    // is filled.
    listed = true;
    if (DIR* folder = opendir(resourceFolder.c_str())) {
        while (dirent const* entry = readdir(folder)) {
            std::string_view const name(entry->d_name);
            // Only entries that are not hidden and have a name in front of ".lproj" count, so
            // "de.lproj" gives "de".
            if (name.size() > kLocalizationSuffix.size() && name.ends_with(kLocalizationSuffix) && name[0] != '.')
                localizationNames.emplace_back(name.substr(0, name.size() - kLocalizationSuffix.size()));
        }
        closedir(folder);
    }
    // readdir order is unspecified, so the names are sorted to keep both the list and the "first
    // offered" fallback stable.
    std::sort(localizationNames.begin(), localizationNames.end());
    return localizationNames;
}

CFDictionaryRef ZVCFBundle::table(std::string const& localization, std::string const& name)
{
    std::string const path =
        resourceFolder + "/" + localization + std::string(kLocalizationSuffix) + "/" + name + ".strings";
    std::lock_guard lock(mutex);
    // try_emplace both looks up and reserves the entry. The read happens under the lock, so each
    // table is read at most once.
    auto [entry, inserted] = tables.try_emplace(path, nullptr);
    if (!inserted)
        return entry->second;
    std::vector<UInt8> bytes;
    std::string error;
    if (zvCFReadFile(path, kMaxTableSize, bytes) == ZVCFReadResult::kRead) {
        zvCFRef content(zvCFAssume, zvCFReadPropertyList(bytes.data(), bytes.size(), 0, error));
        // A file that reads but does not hold a dictionary leaves the entry null, the same as a
        // missing file.
        if (zvCFCast<ZVCFDictionary>(content.get()) != nullptr)
            entry->second = static_cast<CFDictionaryRef>(content.release());
    }
    return entry->second;
}

CFBundleRef CFBundleGetMainBundle()
{
    // A function-local static is built once, even when the first calls come at the same time. An
    // empty variable counts as unset.
    static ZVCFBundle* const mainBundle = [] {
        char const* configured = std::getenv("ZV_BUNDLE_RESOURCES");
        return new ZVCFBundle(configured != nullptr && *configured != '\0' ? std::string(configured)
                                                                           : zvCFExecutableFolder() + "/Resources");
    }();
    return mainBundle;
}

std::string zvCFBundleResourcesFolder(CFBundleRef bundle)
{
    ZVCFBundle const* source = zvCFCast<ZVCFBundle>(bundle);
    return source != nullptr ? source->resourceFolder : std::string();
}

CFArrayRef CFBundleCopyBundleLocalizations(CFBundleRef bundle)
{
    CFMutableArrayRef names = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    // The bundle's caches change while they are read, so the const reference type is cast away.
    ZVCFBundle* source = const_cast<ZVCFBundle*>(zvCFCast<ZVCFBundle>(bundle));
    if (source == nullptr)
        return names;
    for (std::string const& name : source->localizations()) {
        zvCFRef const text(zvCFAssume, CFStringCreateWithCString(nullptr, name.c_str(), kCFStringEncodingUTF8));
        if (text)
            CFArrayAppendValue(names, text.get());
    }
    return names;
}

CFArrayRef CFBundleCopyPreferredLocalizationsFromArray(CFArrayRef locArray)
{
    CFMutableArrayRef result = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    CFIndex const count = CFArrayGetCount(locArray);
    // Empty input gives an empty result without consulting the preferred languages.
    if (count == 0)
        return result;
    zvCFRef const languages(zvCFAssume, CFLocaleCopyPreferredLanguages());
    for (CFIndex index = 0; index < CFArrayGetCount(languages.get()); ++index)
        appendFitting(result, locArray, static_cast<CFStringRef>(CFArrayGetValueAtIndex(languages.get(), index)));
    if (CFArrayGetCount(result) == 0)
        appendFitting(result, locArray, CFSTR("en"));
    if (CFArrayGetCount(result) == 0)
        CFArrayAppendValue(result, CFArrayGetValueAtIndex(locArray, 0));
    return result;
}

CFStringRef CFBundleCopyLocalizedString(CFBundleRef bundle, CFStringRef key, CFStringRef value, CFStringRef tableName)
{
    ZVCFBundle* source = const_cast<ZVCFBundle*>(zvCFCast<ZVCFBundle>(bundle));
    // A null table name means "Localizable". A table name that is not plain skips the lookup and
    // goes straight to the fallback.
    std::string const table = tableName != nullptr ? utf8Of(tableName) : std::string("Localizable");
    if (source != nullptr && key != nullptr && isPlainName(table)) {
        zvCFRef const offered(zvCFAssume, CFBundleCopyBundleLocalizations(bundle));
        zvCFRef const preferred(zvCFAssume, CFBundleCopyPreferredLocalizationsFromArray(offered.get()));
        CFStringRef found = nullptr;
        for (CFIndex index = 0; index < CFArrayGetCount(preferred.get()) && found == nullptr; ++index) {
            std::string const localization =
                utf8Of(static_cast<CFStringRef>(CFArrayGetValueAtIndex(preferred.get(), index)));
            auto const text = static_cast<CFStringRef>(CFDictionaryGetValue(source->table(localization, table), key));
            // An entry that is not a string is passed over, and the next preferred localization is
            // tried.
            found = zvCFCast<ZVCFString>(text) != nullptr ? text : nullptr;
        }
        if (found != nullptr)
            return CFStringCreateCopy(nullptr, found);
    }
    // A null or empty value falls back to the key.
    CFStringRef const fallback = CFStringGetLength(value) > 0 ? value : key;
    return fallback != nullptr ? CFStringCreateCopy(nullptr, fallback) : nullptr;
}
