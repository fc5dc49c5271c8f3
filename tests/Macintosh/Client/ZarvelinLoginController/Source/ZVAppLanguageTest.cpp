#include "ZVAppLanguage.h"
#include "ZVLoginControllerApp.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct SessionCase
{
    char const* language; // LANGUAGE, null when unset
    char const* lang;     // LANG, null when unset
    char const* appLanguage;
};

void PrintTo(SessionCase const& session, std::ostream* out)
{
    *out << "LANGUAGE=" << (session.language != nullptr ? session.language : "(unset)")
         << " LANG=" << (session.lang != nullptr ? session.lang : "(unset)");
}

class AppLanguageTest : public ::testing::TestWithParam<SessionCase>
{
};

// The session's locale as the application's interface language: what a
// user of that desktop sees the prompts and the server's texts in.
TEST_P(AppLanguageTest, TheSessionLocaleChoosesTheInterfaceLanguage)
{
    SessionCase const& session = GetParam();
    ZVLoginControllerApp app;
    app.zvSetAppLang(zvPreferredLocalization(session.language, session.lang));
    EXPECT_EQ(app.zvGetAppLang(), session.appLanguage);
}

INSTANTIATE_TEST_SUITE_P(
    Locales, AppLanguageTest,
    ::testing::Values(SessionCase{nullptr, "zh_CN.UTF-8", "ZH"}, SessionCase{"zh-Hans", nullptr, "ZH"},
                      SessionCase{nullptr, "zh_SG.GB2312", "ZH"}, SessionCase{nullptr, "zh_TW.UTF-8", "EN"},
                      SessionCase{nullptr, "de_DE.UTF-8", "DE"}, SessionCase{nullptr, "de_AT@euro", "DE"},
                      SessionCase{nullptr, "fr_CA.UTF-8", "FR"}, SessionCase{nullptr, "ja_JP.UTF-8", "EN"},
                      SessionCase{nullptr, "pt_BR.UTF-8", "EN"}, SessionCase{nullptr, "C.UTF-8", "EN"},
                      SessionCase{nullptr, "POSIX", "EN"}, SessionCase{nullptr, nullptr, "EN"},
                      SessionCase{"", "de_DE.UTF-8", "DE"}, SessionCase{"it_IT:de_DE", "fr_FR.UTF-8", "IT"},
                      SessionCase{":es", "de_DE.UTF-8", "ES"}, SessionCase{"ja:de", "fr_FR.UTF-8", "EN"}));

TEST(AppLanguageCodeTest, OnlyTheApplicationsLanguagesAreTakenInAnyCase)
{
    struct
    {
        char const* localization;
        char const* code;
    } const cases[] = {{"en", "EN"},      {"De", "DE"}, {"es", "ES"}, {"it", "IT"}, {"fr", "FR"},
                       {"zh-hans", "ZH"}, {"ZH", ""},   {"pt", ""},   {"", ""},     {"english", ""}};
    for (auto const& entry : cases)
        EXPECT_EQ(zvAppLanguageCode(entry.localization), entry.code) << entry.localization;
}

TEST(AppLanguageCodeTest, AnUnknownOrEmptyLanguageKeepsTheOneSetBefore)
{
    ZVLoginControllerApp app;
    app.zvSetAppLang("de");
    app.zvSetAppLang("pt");
    app.zvSetAppLang("");
    EXPECT_EQ(app.zvGetAppLang(), "DE");
}

} // namespace
