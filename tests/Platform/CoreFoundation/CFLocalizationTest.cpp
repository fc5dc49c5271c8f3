/*
 * Tests bundle localization against a fixture bundle whose resources path is set through
 * ZV_BUNDLE_RESOURCES for the whole suite. The fixture members construct LANGUAGE, LC_ALL,
 * LC_MESSAGES and LANG with a null value for each test, and the tests then set only the variables
 * they need in nested ScopedEnv scopes. The cases cover the list of localization folders, reading
 * preferred languages from the environment, matching them against the offered localizations, and
 * string lookup with its fallbacks to another table or to the given default.
 */
#include "CFTestSupport.h"
#include "ScopedEnv.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace cfLocalizationTest {

// Collects the array's strings in order as UTF-8; every element must be a string.
std::vector<std::string> textsOf(CFArrayRef array)
{
    std::vector<std::string> texts;
    for (CFIndex index = 0; index < CFArrayGetCount(array); ++index)
        texts.push_back(utf8Of(static_cast<CFStringRef>(CFArrayGetValueAtIndex(array, index))));
    return texts;
}

// The tables of the fixture bundle: en and de and zh-Hans hold property
// lists; fr holds a table in another syntax, which counts as missing.
class CFLocalizedStrings : public ::testing::Test
{
protected:
    // Set once before the first test and dropped after the last, so every test sees the same
    // fixture bundle.
    static void SetUpTestSuite() { resources_.emplace("ZV_BUNDLE_RESOURCES", ZV_TEST_RESOURCES); }
    static void TearDownTestSuite() { resources_.reset(); }

    // Builds strings for the key, the default and the table, passes null wherever value or table
    // is null, and returns the result as UTF-8.
    static std::string lookUp(char const* key, char const* value, char const* table = "ZVLoginCtrl")
    {
        CFPtr<CFStringRef> const keyText = makeString(key);
        CFPtr<CFStringRef> const valueText(
            value != nullptr ? CFStringCreateWithCString(nullptr, value, kCFStringEncodingUTF8) : nullptr);
        CFPtr<CFStringRef> const tableName(
            table != nullptr ? CFStringCreateWithCString(nullptr, table, kCFStringEncodingUTF8) : nullptr);
        CFPtr<CFStringRef> const text(
            CFBundleCopyLocalizedString(CFBundleGetMainBundle(), keyText.get(), valueText.get(), tableName.get()));
        return utf8Of(text.get());
    }

    // Static optional, so suite setup can create it and teardown destroy it outside any single
    // test's lifetime.
    static inline std::optional<zvtest::ScopedEnv> resources_;
    // Per-test members, so each test starts with these four locale variables constructed as null.
    zvtest::ScopedEnv language_{"LANGUAGE", nullptr};
    zvtest::ScopedEnv all_{"LC_ALL", nullptr};
    zvtest::ScopedEnv messages_{"LC_MESSAGES", nullptr};
    zvtest::ScopedEnv lang_{"LANG", nullptr};
};

TEST_F(CFLocalizedStrings, TheBundleListsItsLocalizationFolders)
{
    CFPtr<CFArrayRef> const names(CFBundleCopyBundleLocalizations(CFBundleGetMainBundle()));
    EXPECT_EQ(textsOf(names.get()), (std::vector<std::string>{"de", "en", "fr", "zh-Hans"}));
}

TEST_F(CFLocalizedStrings, PreferredLanguagesComeFromTheLocaleEnvironment)
{
    {
        // LANGUAGE takes precedence over LANG. Its colon-separated entries lose the empty item and
        // the repeated de_AT, and underscores become hyphens.
        zvtest::ScopedEnv const language("LANGUAGE", "de_AT:fr::de_AT");
        zvtest::ScopedEnv const lang("LANG", "C.UTF-8");
        CFPtr<CFArrayRef> const languages(CFLocaleCopyPreferredLanguages());
        EXPECT_EQ(textsOf(languages.get()), (std::vector<std::string>{"de-AT", "fr"}));
    }
    // With LANGUAGE null, LC_MESSAGES is used over LANG; the codeset after the dot and the
    // modifier after @ are dropped.
    zvtest::ScopedEnv const messages("LC_MESSAGES", "pt_BR.UTF-8@variant");
    zvtest::ScopedEnv const lang("LANG", "en_US");
    CFPtr<CFArrayRef> const languages(CFLocaleCopyPreferredLanguages());
    EXPECT_EQ(textsOf(languages.get()), (std::vector<std::string>{"pt-BR"}));
}

TEST_F(CFLocalizedStrings, PreferredLocalizationsFollowTheUsersLanguages)
{
    CFPtr<CFArrayRef> const offered(CFBundleCopyBundleLocalizations(CFBundleGetMainBundle()));
    struct Case
    {
        char const* language;
        std::vector<std::string> expected;
    };
    // Matching against de, en, fr and zh-Hans: zh, zh_CN, zh_SG and zh-Hans tags in any case
    // choose zh-Hans, Traditional regions and scripts do not, and a list with no match yields en.
    Case const cases[] = {
        {"de_DE:en", {"de", "en"}},
        {"zh_CN", {"zh-Hans"}},
        {"ZH-HANS", {"zh-Hans"}},
        {"zh", {"zh-Hans"}},
        {"zh_SG", {"zh-Hans"}},
        {"zh-Hans-HK", {"zh-Hans"}},
        // Traditional Chinese readers get no Simplified table.
        {"zh_TW", {"en"}},
        {"zh_HK:de", {"de"}},
        {"zh_MO", {"en"}},
        {"zh-Hant", {"en"}},
        {"zh-Hant-CN", {"en"}},
        {"ja", {"en"}},
        {"", {"en"}},
    };
    for (Case const& c : cases) {
        zvtest::ScopedEnv const language("LANGUAGE", c.language);
        CFPtr<CFArrayRef> const preferred(CFBundleCopyPreferredLocalizationsFromArray(offered.get()));
        EXPECT_EQ(textsOf(preferred.get()), c.expected) << c.language;
    }
    // An empty list of offered localizations yields an empty result, not en.
    CFPtr<CFArrayRef> const none(CFArrayCreate(nullptr, nullptr, 0, &kCFTypeArrayCallBacks));
    CFPtr<CFArrayRef> const empty(CFBundleCopyPreferredLocalizationsFromArray(none.get()));
    EXPECT_EQ(CFArrayGetCount(empty.get()), 0);
}

TEST_F(CFLocalizedStrings, LookUpTakesTheFirstPreferredTableThatHasTheKeyElseTheDefault)
{
    // de is tried first, then en.
    zvtest::ScopedEnv const language("LANGUAGE", "de:en");
    EXPECT_EQ(lookUp("InvalidBC", "%0 is not valid."), "%0 ist ung\xC3\xBCltig.");
    EXPECT_EQ(lookUp("ArbBC_Title", "Arbitrary Code"), "Beliebiger Code");
    // This key exists only in the en table, so the lookup falls through from de.
    EXPECT_EQ(lookUp("OK", "OK"), "OK (en)");
    EXPECT_EQ(lookUp("Count", "three"), "three"); // not a string in the table
    EXPECT_EQ(lookUp("Missing", "Shown instead"), "Shown instead");
    // With an empty or null default, a missing key returns the key itself.
    EXPECT_EQ(lookUp("Missing", ""), "Missing");
    EXPECT_EQ(lookUp("Missing", nullptr), "Missing");
    // A table name holding a path does not reach the other folder, so the default comes back.
    EXPECT_EQ(lookUp("InvalidBC", "fallback", "../de.lproj/ZVLoginCtrl"), "fallback");
    // With a null table name the key is not found, so the default is returned.
    EXPECT_EQ(lookUp("InvalidBC", "fallback", nullptr), "fallback");

    // The macro looks in the named table, ignores the comment argument, and matches lookUp.
    CFPtr<CFStringRef> const viaMacro(
        CFCopyLocalizedStringFromTable(CFSTR("ArbBC_Title"), CFSTR("ZVLoginCtrl"), "title"));
    EXPECT_EQ(utf8Of(viaMacro.get()), "Beliebiger Code");
}

TEST_F(CFLocalizedStrings, OtherLanguagesAndUnreadableTables)
{
    {
        // LANG alone selects zh-Hans for zh_CN.
        zvtest::ScopedEnv const lang("LANG", "zh_CN.UTF-8");
        EXPECT_EQ(lookUp("InvalidBC", "x"), "%0 \xE6\x97\xA0\xE6\x95\x88\xE3\x80\x82");
    }
    {
        // ja has no table, so the en text is used rather than the default x.
        zvtest::ScopedEnv const lang("LANG", "ja_JP.UTF-8");
        EXPECT_EQ(lookUp("InvalidBC", "x"), "%0 is not valid.");
    }
    // fr is chosen because its folder exists, but its table counts as missing, so the given
    // default comes back instead of the en text.
    zvtest::ScopedEnv const lang("LANG", "fr_FR.UTF-8");
    EXPECT_EQ(lookUp("InvalidBC", "%0 is not valid (default)."), "%0 is not valid (default).");
}

} // namespace cfLocalizationTest
