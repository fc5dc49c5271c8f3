/*
 * Keeps the list of shared preference keys the Preferences window edits, each with a kind, and
 * judges values against it. zvAdministeredPrefsText reads each listed key's current value into
 * "key = value" lines, in table order, skipping keys that hold none. zvIsAdministeredPref finds a
 * key by exact, case-sensitive match and checks the value through ofKind.
 */
#include "ZVAdministeredPrefs.h"

#include "ZVStringConv.h"
#include "ZVZarvelinOfficePrefs.h"

#include <algorithm>
#include <array>
#include <cwctype>
#include <string_view>

namespace {

enum class Kind
{
    kInteger,
    kBool,
    kText,
    kCurrency,
};

struct Pref
{
    std::string_view key;
    Kind kind;
};

// Keys are spelled exactly as stored; a key not found here is refused whatever its value.
constexpr std::array<Pref, 11> kEdited = {{
    {"Feature Selection", Kind::kInteger},
    {"TEBSysNameMode", Kind::kInteger},
    {"IPAddrInterfaceName", Kind::kText},
    {"SkipLinkLocalIPAddr", Kind::kBool},
    {"DNSMachineID", Kind::kText},
    {"RegMachineIDWithDNSSvr", Kind::kBool},
    {"IgnoreSuppliesLevelJob", Kind::kBool},
    {"UseCachedLogin", Kind::kBool},
    {"PromptForPasssword", Kind::kBool},
    {"UserIDLabelText", Kind::kText},
    {"Currency", Kind::kCurrency},
}};

constexpr std::size_t kTextLimit = 1024;
// Nine digits keep any accepted value, up to 999999999, inside a 32-bit int, whose limit is
// 2147483647.
constexpr std::size_t kIntegerDigits = 9;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isInteger(std::string_view text)
{
    // One leading minus is allowed: "-" alone is empty after it and refused, and "+5" fails the
    // digit check.
    if (text.starts_with('-'))
        text.remove_prefix(1);
    return !text.empty() && text.size() <= kIntegerDigits && std::ranges::all_of(text, isDigit);
}

bool ofKind(Kind kind, std::string const& value)
{
    switch (kind) {
    case Kind::kInteger:
        return isInteger(value);
    case Kind::kBool:
        return value == "true" || value == "false";
    case Kind::kText:
        return zvIsPlainTextLine(value, kTextLimit);
    case Kind::kCurrency:
        // None names no currency: amounts show without a sign.
        return value.empty() || (value.size() == 3 && std::ranges::all_of(value, isLetter));
    }
    return false;
}

} // namespace

std::string zvAdministeredPrefsText()
{
    std::string text;
    for (Pref const& pref : kEdited) {
        std::string const key(pref.key);
        // A key with no value gives no line, not an empty one.
        if (std::optional<std::string> const value = ZVZarvelinOfficePrefs::zvLookup(key))
            text.append(key).append(" = ").append(*value).append("\n");
    }
    return text;
}

bool zvIsAdministeredPref(std::string const& key, std::string const& value)
{
    auto const pref = std::ranges::find(kEdited, key, &Pref::key);
    return pref != kEdited.end() && ofKind(pref->kind, value);
}

bool zvIsPlainTextLine(std::string const& text, std::size_t limit)
{
    if (text.size() > limit)
        return false;
    // The one UTF-8 decoder turns each broken sequence into U+FFFD, so a
    // text that does not come back byte for byte was not UTF-8.
    std::wstring const wide = A2Wstring(text);
    // The limit counts bytes before conversion. C0 controls, DEL and the C1 range are refused,
    // newline included, so a value can never split a "key = value" line.
    return W2Astring(wide) == text &&
           std::ranges::none_of(wide, [](wchar_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); });
}
