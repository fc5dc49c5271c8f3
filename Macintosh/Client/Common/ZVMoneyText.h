#pragma once
// Amounts as a reader's locale writes them, through ICU: money in a named
// currency with that currency's digits (two for euros, none for yen), or a
// plain number with a given count of decimals. The reader's separators,
// grouping (from how many digits on, too), symbol, its place and spacing
// come from the locale alone; the process's own C locale, in which numbers
// from the servers are read, is never touched. Any thread.
#include <optional>
#include <string>

// The locale that writes the reader's money: LC_ALL, else LC_MONETARY,
// else LANG, in ICU's form ("de_DE" of "de_DE.UTF-8@euro"); "en" for the C
// and POSIX locales and when none is set.
std::string zvReaderMoneyLocale();

// Whether code is a currency ICU knows by its ISO 4217 code ("EUR").
bool zvIsCurrencyCode(std::string const& code);

// The amount in the currency as locale writes money ("1,50 €" in de_DE),
// rounded to the currency's digits (a rounded zero has no sign); nothing
// for an amount that is no amount of money: not finite, or past what a
// double holds to the cent (2^53 hundredths), or an unknown currency.
std::optional<std::string> zvMoneyText(double amount, std::string const& currency, std::string const& locale);

// The amount with decimals (0 to 17) as locale writes numbers; nothing for
// an amount that is no amount, as above.
std::optional<std::string> zvDecimalText(double amount, long decimals, std::string const& locale);
