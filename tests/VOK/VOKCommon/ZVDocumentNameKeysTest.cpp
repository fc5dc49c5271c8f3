// The key header of a job title: pairs read from it, the client process key
// taken out, the header checked against the known keys, matches copied out
// by their byte offsets, and control characters replaced. Hostile shapes
// (nested and unterminated brackets, non-ASCII, 10 KiB titles) sit in the
// same tables as the ordinary examples; the ASan build checks that none of
// them reads past the text.
#include "ZVDocumentNameKeys.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// 10240 wide characters, used to stretch a title, key value or header so that the ASan build
// catches any read past the text.
std::wstring const kLongText(10 * 1024, L'x');
// plainName starts out with this marker, so a case that expects it back proves the function did
// not write the output at all.
constexpr wchar_t kUntouched[] = L"<untouched>";

// taken is the expected return value, keys the expected pairs, and plainName the expected text
// after the header, or kUntouched.
struct ExtractCase
{
    std::wstring name;
    bool taken;
    ZVDocumentKeyPairs keys;
    std::wstring plainName;
};

class ExtractKeyPairs : public testing::TestWithParam<ExtractCase>
{
};

TEST_P(ExtractKeyPairs, givesThePairsAndTheNameBehindTheHeader)
{
    auto const& c = GetParam();
    ZVDocumentKeyPairs keys;
    std::wstring plainName = kUntouched;
    EXPECT_EQ(extractKeyPairsFromDocumentName(c.name, keys, plainName), c.taken);
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(plainName, c.plainName);
}

// A header is "(...)" at either end of the title. Pairs are split at '=' or at the first space,
// and a token without one (ZV_Roamjet) is skipped. With a header at the end, the plain name is
// empty. An empty value such as "a=" rejects the whole title. A repeated key keeps its later
// value: " a = 2 " splits at its first space and is trimmed to "= 2". VNTClientPID is never
// returned. The header ends at the first ')', so "((a=1), b=2)Doc" gives key "(a" and leaves ",
// b=2)Doc" as the name.
INSTANTIATE_TEST_SUITE_P(
    Titles, ExtractKeyPairs,
    testing::Values(
        ExtractCase{.name = L"(ZV_Roamjet, user=john, dept sales)Report",
                    .taken = true,
                    .keys = {{L"user", L"john"}, {L"dept", L"sales"}},
                    .plainName = L"Report"},
        ExtractCase{.name = L"Report (ZV_Roamjet, a=1)", .taken = true, .keys = {{L"a", L"1"}}, .plainName = L""},
        ExtractCase{.name = L"(a=)X", .taken = false, .keys = {}, .plainName = kUntouched},
        ExtractCase{.name = L"(Job 0123456789, Key a1b2)Quarterly report",
                    .taken = true,
                    .keys = {{L"Job", L"0123456789"}, {L"Key", L"a1b2"}},
                    .plainName = L"Quarterly report"},
        ExtractCase{.name = L"(a=1, a = 2 )Doc", .taken = true, .keys = {{L"a", L"= 2"}}, .plainName = L"Doc"},
        ExtractCase{.name = L"(VNTJobGUID=g-1,VNTClientPID=77)Doc",
                    .taken = true,
                    .keys = {{L"VNTJobGUID", L"g-1"}},
                    .plainName = L"Doc"},
        ExtractCase{.name = L"((a=1), b=2)Doc", .taken = true, .keys = {{L"(a", L"1"}}, .plainName = L", b=2)Doc"},
        ExtractCase{.name = L"(a=1, b=2 Report", .taken = false, .keys = {}, .plainName = kUntouched},
        ExtractCase{.name = L"Report (ZV_Roamjet, a=1", .taken = false, .keys = {}, .plainName = kUntouched},
        ExtractCase{.name = L"Report", .taken = false, .keys = {}, .plainName = kUntouched},
        ExtractCase{.name = L"", .taken = false, .keys = {}, .plainName = kUntouched},
        ExtractCase{.name = L" \t\r\n", .taken = false, .keys = {}, .plainName = kUntouched},
        ExtractCase{.name = L"(Usr J\u00f6rg, VNTJobGUID=\u00e5\u00df)Bericht \u20ac",
                    .taken = true,
                    .keys = {{L"Usr", L"J\u00f6rg"}, {L"VNTJobGUID", L"\u00e5\u00df"}},
                    .plainName = L"Bericht \u20ac"},
        ExtractCase{.name = L"(a=1)" + kLongText, .taken = true, .keys = {{L"a", L"1"}}, .plainName = kLongText},
        ExtractCase{
            .name = L"(k " + kLongText + L")Doc", .taken = true, .keys = {{L"k", kLongText}}, .plainName = L"Doc"},
        ExtractCase{.name = L"(" + kLongText, .taken = false, .keys = {}, .plainName = kUntouched}));

// removed is the expected return value and cleaned the expected title after the call changed it in
// place.
struct CleanCase
{
    std::wstring name;
    bool removed;
    std::wstring cleaned;
};

class CleanName : public testing::TestWithParam<CleanCase>
{
};

// The return value only reports whether a client process key was taken out; trimming alone still
// returns false.
TEST_P(CleanName, trimsAndTakesOutTheClientProcessKey)
{
    auto const& c = GetParam();
    std::wstring name = c.name;
    EXPECT_EQ(CleanDocumentName(name), c.removed);
    EXPECT_EQ(name, c.cleaned);
}

// Leading and trailing whitespace is trimmed. Removing VNTClientPID also drops its comma. Every
// repetition is removed, and a header left empty disappears completely. Once a key is removed,
// text before the header goes too ("x (...)y" becomes "(...)y"). With the brackets reversed there
// is no header and nothing changes.
INSTANTIATE_TEST_SUITE_P(
    Titles, CleanName,
    testing::Values(CleanCase{.name = L"(a=1,VNTClientPID=77)Doc", .removed = true, .cleaned = L"(a=1)Doc"},
                    CleanCase{.name = L"(VNTClientPID=77)Doc", .removed = true, .cleaned = L"Doc"},
                    CleanCase{.name = L" VNTClientPID=77)Doc\n", .removed = false, .cleaned = L"VNTClientPID=77)Doc"},
                    CleanCase{.name = L"\t (a=1)Doc \r\n", .removed = false, .cleaned = L"(a=1)Doc"},
                    CleanCase{.name = L"(VNTClientPID=1,VNTClientPID=2)Doc", .removed = true, .cleaned = L"Doc"},
                    CleanCase{.name = L"x (a=1,VNTClientPID=2,b=3)y", .removed = true, .cleaned = L"(a=1,b=3)y"},
                    CleanCase{.name = L")VNTClientPID,(Doc", .removed = false, .cleaned = L")VNTClientPID,(Doc"},
                    CleanCase{.name = L"(\u00e4=1,VNTClientPID=2)" + kLongText,
                              .removed = true,
                              .cleaned = L"(\u00e4=1)" + kLongText},
                    CleanCase{.name = L"", .removed = false, .cleaned = L""}));

// valid is the expected result of checking the header against the known keys.
struct ValidateCase
{
    std::wstring name;
    bool valid;
};

class ValidateHeader : public testing::TestWithParam<ValidateCase>
{
};

TEST_P(ValidateHeader, acceptsOnlyHeadersWithKnownKeys)
{
    EXPECT_EQ(ZVValidateDocKeyHeader(GetParam().name), GetParam().valid);
}

// A title without any brackets counts as valid. Unbalanced, empty or reversed brackets, or an
// unknown key such as "x", are invalid. Known keys here are Job, Key, Usr, Src, Dpt and Bill. A
// Key value must be ASCII letters or digits, while Dpt takes "Über". Text before a known key
// inside the header is tolerated ("((Key a1)" and "(xxxx… Bill 1)").
INSTANTIATE_TEST_SUITE_P(Titles, ValidateHeader,
                         testing::Values(ValidateCase{L"(Job 0123456789, Key a1b2)Report", true},
                                         ValidateCase{L"(x)Report", false}, ValidateCase{L"Report", true},
                                         ValidateCase{L"(Report", false}, ValidateCase{L"Report)", false},
                                         ValidateCase{L"()Report", false}, ValidateCase{L")(", false},
                                         ValidateCase{L"(Usr bob)Doc", true}, ValidateCase{L"(Src PONX)", true},
                                         ValidateCase{L"((Key a1)Doc", true}, ValidateCase{L"(Key \u00e4)", false},
                                         ValidateCase{L"(Dpt \u00dcber)", true},
                                         ValidateCase{L"(" + kLongText + L" Bill 1)Doc", true},
                                         ValidateCase{L"(" + kLongText + L")" + kLongText, false}));

// A pattern that fails to compile is reported as no match rather than an error, whether or not a
// match slot is passed.
TEST(TestMatchPattern, failsOnAPatternThatDoesNotCompile)
{
    // Both offsets start at -1 so that a written match would be visible.
    regmatch_t match{-1, -1};
    EXPECT_FALSE(TestMatchPattern(L"Key a1", L"Key (", 1, &match));
    EXPECT_FALSE(TestMatchPattern(L"Key a1", L"[", 0, nullptr));
}

// Offsets count bytes of the UTF-8 form, not wide characters. In "ä Key a1", ä takes bytes 0–1,
// the optional space matches at 2, and "Key a1" ends before byte 9 (2+1+3+1+2).
TEST(TestMatchPattern, givesTheByteOffsetsOfTheMatch)
{
    regmatch_t match{-1, -1};
    ASSERT_TRUE(TestMatchPattern(L"\u00e4 Key a1", L" ?Key {1}[0-9A-Za-z]+", 1, &match));
    EXPECT_EQ(match.rm_so, 2); // behind the two bytes of the umlaut
    EXPECT_EQ(match.rm_eo, 9);
    EXPECT_FALSE(TestMatchPattern(L"Job 12", L" ?Key {1}", 0, nullptr));
    EXPECT_FALSE(TestMatchPattern(L"key a1", L" ?Key {1}[0-9A-Za-z]+", 0, nullptr)) << "keys keep their case";
}

// match holds byte offsets into text, and keyList is the expected list after the call, which
// starts from "Job 1,".
struct KeyDataCase
{
    std::wstring text;
    regmatch_t match;
    std::wstring keyList;
};

class AddKeyDataCase : public testing::TestWithParam<KeyDataCase>
{
};

// AddKeyData both changes keyList in place and returns it. Both must equal the expected list.
TEST_P(AddKeyDataCase, appendsExactlyTheMatchedText)
{
    auto const& c = GetParam();
    std::wstring keyList = L"Job 1,";
    regmatch_t match = c.match;
    EXPECT_EQ(AddKeyData(c.text, keyList, &match), c.keyList);
    EXPECT_EQ(keyList, c.keyList);
}

// For "a Key b1 c" with offsets 1–8, the copied bytes " Key b1" plus a comma are appended, giving
// "Job 1, Key b1,". A negative offset, an end past the 3-byte text, or a start after the end each
// leave the list unchanged.
INSTANTIATE_TEST_SUITE_P(Matches, AddKeyDataCase,
                         testing::Values(KeyDataCase{L"a Key b1 c", {1, 8}, L"Job 1, Key b1,"},
                                         KeyDataCase{L"\u00e4 Key b1", {2, 9}, L"Job 1, Key b1,"},
                                         KeyDataCase{L"Key", {-1, 3}, L"Job 1,"},
                                         KeyDataCase{L"Key", {0, -1}, L"Job 1,"},
                                         KeyDataCase{L"Key", {0, 4}, L"Job 1,"},
                                         KeyDataCase{L"Key", {2, 1}, L"Job 1,"}));

// A null match pointer appends nothing and returns the list as it was.
TEST(AddKeyData, leavesTheListAloneWithoutAMatch)
{
    std::wstring keyList = L"Job 1,";
    EXPECT_EQ(AddKeyData(L"Key", keyList, nullptr), L"Job 1,");
}

// replaced is the expected name after it is changed in place.
struct NameCharsCase
{
    std::wstring name;
    std::wstring replaced;
};

class ReplaceNameChars : public testing::TestWithParam<NameCharsCase>
{
};

TEST_P(ReplaceNameChars, turnsControlCharactersIntoTildes)
{
    std::wstring name = GetParam().name;
    ReplaceInvalidNameCharacters(name);
    EXPECT_EQ(name, GetParam().replaced);
}

// Characters below 0x20, including the embedded NUL (kept because the string is built with an
// explicit length of 6), become '~'. DEL (0x7f) and non-ASCII characters are kept.
INSTANTIATE_TEST_SUITE_P(Names, ReplaceNameChars,
                         testing::Values(NameCharsCase{L"A\tB", L"A~B"},
                                         NameCharsCase{std::wstring(L"\0\x1f ok\x7f", 6), L"~~ ok\x7f"},
                                         NameCharsCase{L"R\u00e9sum\u00e9\n", L"R\u00e9sum\u00e9~"},
                                         NameCharsCase{L"", L""}));

} // namespace
