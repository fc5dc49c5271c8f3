#pragma once
// The interface language the desktop session asks for, one choice for the
// windows and the servers' texts alike. The session names it in LANGUAGE
// (a colon-separated list, first choice first), LC_ALL, LC_MESSAGES or
// LANG, as language[_territory][.codeset][@modifier]; the application
// keeps only the languages it has texts for and falls back to English.
#include <string>

// The localization the windows show, which the servers are asked in too:
// the first of the main bundle's localizations that fits the session's
// languages (LANGUAGE's entries in turn, then the first of LC_ALL,
// LC_MESSAGES and LANG), English when none fits ("zh-Hans", "de").
// Without localized texts, the session's first language ("de_AT.UTF-8"
// gives "de"; "zh_CN" gives "zh-Hans"); empty when none is named.
std::string zvPreferredLocalization();

// The application's language code for a localization name: "EN", "FR",
// "DE", "IT" and "ES" as they are (any case), "ZH-HANS" as "ZH"; empty for
// any other name, which leaves the language as it was.
std::string zvAppLanguageCode(std::string localization);
