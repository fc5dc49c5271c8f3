#pragma once
// The interface language the desktop session asks for. The session names
// it in LANGUAGE (a colon-separated list, first choice first) or LANG, as
// language[_territory][.codeset][@modifier]; the application keeps only the
// languages it has texts for and falls back to English.
#include <string>

// The localization the session prefers: "zh-Hans" for Simplified Chinese
// (zh_CN, zh_SG, or the script written out), otherwise the language part
// ("de_AT.UTF-8" gives "de"). The first non-empty entry of language wins
// over lang; "C" and "POSIX" name none. Empty when neither names one.
// Either text may be null.
std::string zvPreferredLocalization(char const* language, char const* lang);
// The same from the process environment.
std::string zvPreferredLocalization();

// The application's language code for a localization name: "EN", "FR",
// "DE", "IT" and "ES" as they are (any case), "ZH-HANS" as "ZH"; empty for
// any other name, which leaves the language as it was.
std::string zvAppLanguageCode(std::string localization);
