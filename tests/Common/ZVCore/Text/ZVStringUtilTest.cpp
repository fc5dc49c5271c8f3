/*
 * Checks the string utilities: substring replacement in two search modes and with formatted
 * numbers, joining a command's words with no-break spaces, quoting words for a POSIX shell, prefix
 * and suffix tests, and the trace and support paths under the path root. The shell tests run
 * /bin/sh through runChild, so a quoted word is checked by what the shell actually passes to
 * printf and not only by its text.
 */
#include "ZVStringUtil.h"
#include "ChildProcess.h"
#include "ScopedEnv.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

TEST(ZVStringUtil, ReplaceSubstrResumesAfterTheInsertedText)
{
    struct Case
    {
        std::wstring text;
        std::wstring what;
        std::wstring with;
        std::wstring after;
        long count;
    };
    // The search resumes after the text just inserted, so replacing "a" with "aa" in "aaa" makes
    // three replacements and gives six a's instead of repeating. An empty search text replaces
    // nothing and returns 0.
    Case const cases[] = {
        {L"aaa", L"a", L"aa", L"aaaaaa", 3}, {L"%1 and %1", L"%1", L"x", L"x and x", 2},
        {L"abc", L"z", L"y", L"abc", 0},     {L"abab", L"ab", L"", L"", 2},
        {L"abc", L"", L"y", L"abc", 0},      {L"", L"a", L"b", L"", 0},
    };
    for (Case const& c : cases) {
        std::wstring text = c.text;
        EXPECT_EQ(zvReplaceSubstr(text, c.what, c.with), c.count) << c.text << " " << c.what;
        EXPECT_EQ(text, c.after);

        // The narrow overload must give the same count and text for each case.
        std::string narrow(c.text.begin(), c.text.end());
        EXPECT_EQ(zvReplaceSubstr(narrow, std::string(c.what.begin(), c.what.end()),
                                  std::string(c.with.begin(), c.with.end())),
                  c.count);
        EXPECT_EQ(narrow, std::string(c.after.begin(), c.after.end()));
    }
}

TEST(ZVStringUtil, ReplaceSubstrFormatsNumbers)
{
    // A generic lambda, so each call picks the overload for its argument's type.
    auto const replaced = [](auto value) {
        std::wstring text = L"[%1]";
        EXPECT_EQ(zvReplaceSubstr(text, L"%1", value), 1);
        return text;
    };
    // Each integer type is written in full decimal, from the largest unsigned long long to a large
    // negative long. The double 2/3 comes out as 0.667.
    EXPECT_EQ(replaced(18446744073709551615ull), L"[18446744073709551615]");
    EXPECT_EQ(replaced(4294967295u), L"[4294967295]");
    EXPECT_EQ(replaced(7ul), L"[7]");
    EXPECT_EQ(replaced(-12), L"[-12]");
    EXPECT_EQ(replaced(-9223372036854775807l), L"[-9223372036854775807]");
    EXPECT_EQ(replaced(-5ll), L"[-5]");
    EXPECT_EQ(replaced(2.0 / 3), L"[0.667]");

    std::string narrow = "n=%1";
    EXPECT_EQ(zvReplaceSubstr(narrow, "%1", 42ul), 1);
    EXPECT_EQ(narrow, "n=42");
}

TEST(ZVStringUtil, ReplaceSubstringSearchesAgainInsideAShorterReplacement)
{
    struct Case
    {
        std::string text;
        std::string what;
        std::string with;
        std::string after;
        long count;
    };
    // A later match may overlap the inserted text. "abb" becomes "ab" and then "a", for a count of
    // 2. In "xabab", removing the first "ab" leaves "xab", whose "ab" is found again, giving "x".
    // Each "X" turns into "--" once, for a count of 2.
    Case const cases[] = {
        {"abb", "ab", "a", "a", 2},  {"aXbXc", "X", "--", "a--b--c", 2},
        {"abab", "ab", "", "ab", 1}, // the resume position wraps and ends the search
        {"xabab", "ab", "", "x", 2}, {"abc", "", "y", "abc", 0},
    };
    for (Case const& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(zvReplaceSubstring(text, c.what, c.with), c.count) << c.text;
        EXPECT_EQ(text, c.after) << c.text;
    }
}

// A command keeps its words on one line wherever a translation puts it;
// the same words elsewhere, or a text without it, are left as they are.
TEST(ZVStringUtil, ACommandInATextIsJoinedByNoBreakSpaces)
{
    std::string const command = "lp -i 7 -H resume";
    struct Case
    {
        std::string text;
        std::string after;
    };
    // The command's spaces become U+00A0 whether the command ends or starts the text, and the text
    // around it keeps its ordinary spaces.
    Case const cases[] = {
        {"Run: lp -i 7 -H resume", "Run: lp\u00a0-i\u00a07\u00a0-H\u00a0resume"},
        {"lp -i 7 -H resume, then wait", "lp\u00a0-i\u00a07\u00a0-H\u00a0resume, then wait"},
        {"Run lp -i 8 -H resume", "Run lp -i 8 -H resume"},
        {"", ""},
    };
    for (Case const& c : cases)
        EXPECT_EQ(zvWithUnbrokenCommand(c.text, command), c.after) << c.text;
}

// What a user copies into a shell reaches the program word for word:
// shell characters, quotes, an empty word, server addresses of each form,
// and the characters a copy or a wrapping line would change.
TEST(ZVStringUtil, AShellCommandHandsEveryWordOverExactly)
{
    struct Case
    {
        std::string_view word;
        bool plain; // shown as it is, without quotes
    };
    // The plain words here use only letters, digits and . _ - + @. A colon, as in each address
    // form, or a non-ASCII letter such as ü gets quoting.
    Case const cases[] = {
        {"Floor_3.east-2+@x", true},
        {"fe80::1%eth0", false},
        {"::1", false},
        {"host.example.org:9443", false},
        {"[::1]:4443", false},
        {"x;id", false},
        {"a$(id)`id`|&<>*?!~#{}", false},
        {"it's", false},
        {"'", false},
        {"", false},
        {"a b\tc\nd", false},
        {"Büro", false},
        {"a\u00a0b\u202fc\u00add", false},
        {"\u201cquoted\u201d \u00abname\u00bb", false},
        {"-x", true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.word);
        std::string const shown = zvShellWord(c.word);
        EXPECT_EQ(shown == c.word, c.plain) << shown;
        // No-break spaces, narrow no-break spaces, soft hyphens and typographic quotes must not
        // appear literally in the shown word. The shell run below must still give them back.
        for (std::string_view const unstable : {"\u00a0", "\u202f", "\u00ad", "\u201c", "\u00ab"})
            EXPECT_EQ(shown.find(unstable), std::string::npos) << shown;
        // The word sits between "-p" and "--", and printf prints each argument in brackets, so any
        // split, merged, lost or changed word shows in the output.
        zvtest::ChildResult const words =
            zvtest::runChild("/bin/sh", {"sh", "-c", "printf '[%s]' " + zvShellCommand({"-p", c.word, "--"})});
        EXPECT_EQ(words.out, "[-p][" + std::string(c.word) + "][--]");
    }
}

// A word copied into a shell stays one word and means what it says: a
// blank, a quote or a character the shell expands is quoted, plain text is
// left as it is.
TEST(ZVStringUtil, AShellWordIsQuotedWhereTheShellWouldChangeIt)
{
    struct Case
    {
        std::string text;
        std::string word;
    };
    // Quoting wraps the word in single quotes and writes each quote inside as '\'' (close, escaped
    // quote, reopen). So "it's" becomes 'it'\''s', and an empty word becomes ''.
    Case const cases[] = {
        {"dc-1_first.example+a@b", "dc-1_first.example+a@b"},
        {"", "''"},
        {"Second floor", "'Second floor'"},
        {"https://h:8181/x?a=1&b=$HOME", "'https://h:8181/x?a=1&b=$HOME'"},
        {"it's", R"('it'\''s')"},
        {"''", R"(''\'''\''')"},
        {"`id`;*", "'`id`;*'"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(zvShellWord(c.text), c.word) << c.text;
}

TEST(ZVStringUtil, PrefixAndSuffixTestsRefuseEmptyTexts)
{
    struct Case
    {
        std::string text;
        std::string affix;
        bool starts;
        bool ends;
    };
    // An empty text or an empty affix never matches, and an affix longer than the text fails.
    Case const cases[] = {
        {"Report", "Rep", true, false}, {"Report", "port", false, true}, {"Report", "", false, false},
        {"", "R", false, false},        {"Rep", "Report", false, false}, {"abab", "ab", true, true},
    };
    for (Case const& c : cases) {
        std::wstring const text(c.text.begin(), c.text.end());
        std::wstring const affix(c.affix.begin(), c.affix.end());
        EXPECT_EQ(zvStartsWith(c.text, c.affix), c.starts) << c.text << " " << c.affix;
        EXPECT_EQ(zvStartsWithStr(c.text, c.affix), c.starts);
        EXPECT_EQ(zvStartsWith(text, affix), c.starts);
        EXPECT_EQ(zvEndsWith(c.text, c.affix), c.ends) << c.text << " " << c.affix;
        EXPECT_EQ(zvEndsWith(text, affix), c.ends);
    }
    // On a match, the position output gets the index where the suffix starts: 4 - 2 = 2 for
    // "abab". On no match it is left at 99.
    unsigned long position = 99;
    EXPECT_TRUE(zvEndsWith(std::wstring(L"abab"), std::wstring(L"ab"), &position));
    EXPECT_EQ(position, 2u);
    position = 99;
    EXPECT_FALSE(zvEndsWith(std::string("abc"), std::string("ab"), &position));
    EXPECT_EQ(position, 99u);

    // The single-character forms check the first or last character and fail on an empty string.
    EXPECT_TRUE(zvStartsWith(std::wstring(L"/x"), L'/'));
    EXPECT_FALSE(zvStartsWith(std::wstring(), L'/'));
    EXPECT_TRUE(zvEndsWith(std::wstring(L"x/"), L'/'));
    EXPECT_FALSE(zvEndsWith(std::wstring(L"/x"), L'/'));
}

TEST(ZVStringUtil, TracePathFollowsThePathRoot)
{
    // The optional lets the test switch roots: emplace destroys the ScopedEnv that unset ZV_ROOT
    // before it constructs the one that sets it.
    std::optional<zvtest::ScopedEnv> root(std::in_place, "ZV_ROOT", nullptr);
    // Without a root, the trace file sits under a fixed absolute log folder, and the support file
    // location is empty.
    EXPECT_EQ(getTracingFile(L"ZVPMon.log"), L"/Library/Application Support/Merux/Kalvenset/Logs/Zarvelin/ZVPMon.log");
    EXPECT_EQ(getSupportFileLocation(), L"");

    // The root is UTF-8 in the environment and comes back decoded as wide text, é for C3 A9. The
    // support location is the root without its trailing slash.
    root.emplace("ZV_ROOT", "/tmp/r\xC3\xA9/");
    EXPECT_EQ(getTracingFile(L"ZVTransport.log"),
              L"/tmp/r\u00E9/Library/Application Support/Merux/Kalvenset/Logs/Zarvelin/ZVTransport.log");
    EXPECT_EQ(getSupportFileLocation(), L"/tmp/r\u00E9");
}
