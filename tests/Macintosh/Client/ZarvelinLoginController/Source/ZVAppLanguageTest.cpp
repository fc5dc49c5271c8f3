/*
 * Checks how the session's locale variables become the application's language code and the text
 * its windows show. The parameterised test sets LANGUAGE, LC_ALL, LC_MESSAGES and LANG for one
 * case, lets zvPreferredLocalization pick a localization and hands it to zvSetAppLang. It then
 * compares the resulting code and the "Menu_Quit" text with the case. Two plain tests check which
 * localizations zvAppLanguageCode takes, and that zvSetAppLang keeps the earlier language when
 * given one it does not take.
 */
#include "ZVAppLanguage.h"
#include "ScopedEnv.h"
#include "ZVLoginControllerApp.h"
#include "zvCFStringUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>

namespace {

// The program's string tables as the build lays them out beside it; the
// main bundle is made on first use, after this.
bool const kTablesFound = setenv("ZV_BUNDLE_RESOURCES", ZV_LOGINCTRL_RESOURCES, 1) == 0;

// One session's locale variables, with the code and "Quit" text expected from them.
struct SessionCase
{
    char const* language; // LANGUAGE, null when unset
    char const* all;      // LC_ALL
    char const* messages; // LC_MESSAGES
    char const* lang;     // LANG
    char const* appLanguage;
    char const* quit; // the windows' "Quit" in that language
};

// gtest finds PrintTo by argument-dependent lookup and prints a failing parameter with it, so a
// failure names the four variables, each null shown as "(unset)".
void PrintTo(SessionCase const& session, std::ostream* out)
{
    auto const shown = [](char const* value) { return value != nullptr ? value : "(unset)"; };
    *out << "LANGUAGE=" << shown(session.language) << " LC_ALL=" << shown(session.all)
         << " LC_MESSAGES=" << shown(session.messages) << " LANG=" << shown(session.lang);
}

class AppLanguageTest : public ::testing::TestWithParam<SessionCase>
{
};

// The session's locale as the application's interface language: the
// servers' texts come in the language the windows show, whichever
// variables name it.
TEST_P(AppLanguageTest, TheWindowsAndTheServersSpeakTheSessionsLanguage)
{
    // Without the tables no localized text can be found, so a failed setenv stops the case here
    // rather than as a text mismatch.
    ASSERT_TRUE(kTablesFound);
    SessionCase const& session = GetParam();
    // All four variables are set before zvPreferredLocalization runs, so it reads this case's
    // session alone.
    zvtest::ScopedEnv const language("LANGUAGE", session.language);
    zvtest::ScopedEnv const all("LC_ALL", session.all);
    zvtest::ScopedEnv const messages("LC_MESSAGES", session.messages);
    zvtest::ScopedEnv const lang("LANG", session.lang);
    ZVLoginControllerApp app;
    // The code compared is what zvSetAppLang made of the localization; LANG "de_AT@euro", for one,
    // gives "DE" and the text "Beenden".
    app.zvSetAppLang(zvPreferredLocalization());
    EXPECT_EQ(app.zvGetAppLang(), session.appLanguage);
    EXPECT_EQ(zvLoginCtrlText("Menu_Quit", "Quit"), session.quit);
}

// LANGUAGE is a colon list in which empty entries are passed over and the first language with
// tables wins (":es" gives ES, "ja:de" gives DE). An empty LANGUAGE falls through to LANG, and
// LC_ALL outranks LC_MESSAGES, which outranks LANG. Locales without tables (ja, pt_BR, C, POSIX,
// none) give EN.
INSTANTIATE_TEST_SUITE_P(Locales, AppLanguageTest,
                         ::testing::Values(SessionCase{nullptr, nullptr, nullptr, "zh_CN.UTF-8", "ZH", "退出(_Q)"},
                                           SessionCase{"zh-Hans", nullptr, nullptr, nullptr, "ZH", "退出(_Q)"},
                                           SessionCase{nullptr, nullptr, nullptr, "de_DE.UTF-8", "DE", "Beenden"},
                                           SessionCase{nullptr, nullptr, nullptr, "de_AT@euro", "DE", "Beenden"},
                                           SessionCase{nullptr, nullptr, nullptr, "fr_CA.UTF-8", "FR", "Quitter"},
                                           SessionCase{nullptr, nullptr, nullptr, "ja_JP.UTF-8", "EN", "Quit"},
                                           SessionCase{nullptr, nullptr, nullptr, "pt_BR.UTF-8", "EN", "Quit"},
                                           SessionCase{nullptr, nullptr, nullptr, "C.UTF-8", "EN", "Quit"},
                                           SessionCase{nullptr, nullptr, nullptr, "POSIX", "EN", "Quit"},
                                           SessionCase{nullptr, nullptr, nullptr, nullptr, "EN", "Quit"},
                                           SessionCase{"", nullptr, nullptr, "de_DE.UTF-8", "DE", "Beenden"},
                                           SessionCase{"it_IT:de_DE", nullptr, nullptr, "fr_FR.UTF-8", "IT", "Esci"},
                                           SessionCase{":es", nullptr, nullptr, "de_DE.UTF-8", "ES", "Salir"},
                                           // The first language with texts wins, not the first named.
                                           SessionCase{"ja:de", nullptr, nullptr, "fr_FR.UTF-8", "DE", "Beenden"},
                                           SessionCase{"pt_BR:de", nullptr, nullptr, nullptr, "DE", "Beenden"},
                                           // The messages category speaks for the windows and the servers alike.
                                           SessionCase{nullptr, nullptr, "de_DE.UTF-8", "en_US.UTF-8", "DE", "Beenden"},
                                           SessionCase{nullptr, "fr_FR.UTF-8", "de_DE.UTF-8", "it_IT.UTF-8", "FR",
                                                       "Quitter"}));

// Letter case is ignored only for the names taken; "ZH" is not "zh-hans", so it gives "", as do
// pt, "" and "english".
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

// "pt" and "" give no code, so neither replaces the "DE" set first.
TEST(AppLanguageCodeTest, AnUnknownOrEmptyLanguageKeepsTheOneSetBefore)
{
    ZVLoginControllerApp app;
    app.zvSetAppLang("de");
    app.zvSetAppLang("pt");
    app.zvSetAppLang("");
    EXPECT_EQ(app.zvGetAppLang(), "DE");
}

} // namespace
