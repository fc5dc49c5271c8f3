/*
 * These tests feed ZVParameterListParser texts that are built by ZVParameterListBuilder or written
 * by hand, then read the resulting tree back through ZVParsedParameterListIf lookups and
 * iterators. The Parsed fixture keeps one parser and re-fetches its root after every parse,
 * including failed ones, so tests can check that a failure empties the tree. The cases pin down
 * escaping, case-insensitive names, blank handling, the nesting cap and the result codes of
 * lookups. They also cover the double nature of an empty element, numeric vectors, lenient
 * booleans that are traced, and counted and wide input.
 */
#include "ZVParameterListParser.h"
#include "TraceFileFixture.h"
#include "ZVParameterListBuilder.h"
#include "ZVResultCodes.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

using List = ZVParsedParameterListIf;

// The overload taking a List pointer selects a sublist lookup. A failed lookup records a test
// failure and returns whatever Get left in found, which here starts as null.
List const* sublist(List const* list, char const* name)
{
    List const* found = nullptr;
    EXPECT_EQ(list->Get(name, found), 0) << name;
    return found;
}

std::string text(List const* list, char const* name)
{
    char const* value = nullptr;
    EXPECT_EQ(list->Get(name, value), 0) << name;
    // "<null>" stands in for a null pointer, because building a std::string from null is
    // undefined; a missing value then simply fails the comparison.
    return value != nullptr ? value : "<null>";
}

class Parsed : public ::testing::Test
{
protected:
    int parse(std::string const& input)
    {
        // Root is fetched again even when Parse fails, so tests can inspect the tree a failure
        // leaves behind.
        int const result = parser.Parse(input.c_str());
        parser.GetParsedParameterList(root);
        return result;
    }

    ZVParameterListParser parser;
    ZVParsedParameterList const* root = nullptr;
};

TEST_F(Parsed, BuilderTextRoundTrips)
{
    ZVParameterListBuilder builder;
    builder.AddParameter("escaped", "<&'\">");
    // The wide name is read back below as L"WIDE", which checks both the wide path and
    // case-insensitive lookup.
    builder.AddParameter(L"wide", L"Z\u00fcrich \u65e5\u672c");
    builder.AddParameter("empty", "");
    builder.StartSubList("job");
    builder.AddParameter("copies", 3UL);
    builder.AddParameter("offset", -42L);
    // ULLONG_MAX and 0.1 check that the full 64-bit range and an exact double both survive being
    // written as text and read back.
    builder.AddParameter("big", ULLONG_MAX);
    builder.AddParameter("ratio", 0.1);
    builder.AddParameter("color", true);
    builder.AddParameter("duplex", false);
    // A sublist and a value may reuse a name that already exists on another level, since names
    // only have to be unique within one level.
    builder.StartSubList("escaped");
    builder.AddParameter("escaped", " inner & spaced ");
    builder.EndSubList();
    builder.EndSubList();
    ASSERT_EQ(parse(builder.GetParameterList()), 0);

    EXPECT_EQ(text(root, "escaped"), "<&'\">");
    wchar_t const* wide = nullptr;
    ASSERT_EQ(root->Get(L"WIDE", wide), 0);
    EXPECT_STREQ(wide, L"Z\u00fcrich \u65e5\u672c");
    EXPECT_EQ(text(root, "empty"), "");
    List const* job = sublist(root, "job");
    unsigned long copies = 0;
    long offset = 0;
    unsigned long long big = 0;
    double ratio = 0;
    bool color = false, duplex = true;
    EXPECT_EQ(job->Get("copies", copies), 0);
    EXPECT_EQ(job->Get("offset", offset), 0);
    EXPECT_EQ(job->Get("big", big), 0);
    EXPECT_EQ(job->Get("ratio", ratio), 0);
    EXPECT_EQ(job->Get("color", color), 0);
    EXPECT_EQ(job->Get(L"duplex", duplex), 0);
    EXPECT_EQ(copies, 3u);
    EXPECT_EQ(offset, -42);
    EXPECT_EQ(big, ULLONG_MAX);
    EXPECT_EQ(ratio, 0.1);
    EXPECT_TRUE(color);
    EXPECT_FALSE(duplex);
    EXPECT_EQ(text(sublist(job, "escaped"), "escaped"), " inner & spaced ");
}

TEST_F(Parsed, CharacterReferences)
{
    struct Case
    {
        char const* value;
        int result;
        char const* read;
    };
    // A null read means the parse must fail and leave the root empty. References above 255 and
    // entity names in the wrong case are refused. A reference without its semicolon is refused
    // when text follows it, but one cut short right before the closing tag is dropped, so "a&amp"
    // reads as "a".
    Case const cases[] = {
        {"&lt;&gt;&amp;&apos;&quot;", 0, "<>&'\""},
        {"&#65;&#x41;&#X41;&#0065;", 0, "AAAA"},
        {"&#255;&#xff;", 0, "\xFF\xFF"},
        {"a&#256;", 300, nullptr},
        {"&#x100;", 300, nullptr},
        {"&AMP;", 300, nullptr},
        {"&nbsp;", 300, nullptr},
        {"&amp x", 300, nullptr},
        {"&#;", 300, nullptr},
        {"&#x;", 300, nullptr},
        {"&#12a;", 300, nullptr},
        {"&#x1g;", 300, nullptr},
        {"a&amp", 0, "a"},
        {"a&", 0, "a"},
        {"a&#", 0, "a"},
        {"a&#x4", 0, "a"},
        {"ok&ap", 0, "ok"},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(parse(std::string("<v>") + c.value + "</v>"), c.result) << c.value;
        if (c.read != nullptr) {
            EXPECT_EQ(text(root, "v"), c.read) << c.value;
        } else {
            EXPECT_TRUE(root->entries().empty()) << c.value;
        }
    }
}

TEST_F(Parsed, NamesAreOneOnEachLevelWithoutRegardToCase)
{
    // The closing tag matches its opening tag without regard to case.
    EXPECT_EQ(parse("<a>1</A>"), 0);
    EXPECT_EQ(text(root, "A"), "1");
    // Two names differing only in case collide and give 301, and the whole tree is emptied.
    EXPECT_EQ(parse("<a>1</a><A>2</A>"), 301);
    EXPECT_TRUE(root->entries().empty());
    // The self-closing form counts as malformed, so it gives 300 before any duplicate is seen,
    // unlike the explicit empty element that follows.
    EXPECT_EQ(parse("<s><a>1</a><A/></s>"), 300);
    EXPECT_EQ(parse("<s><a>1</a><A></A></s>"), 301);
    EXPECT_EQ(parse("<a><a>1</a></a>"), 0);
    EXPECT_EQ(text(sublist(root, "a"), "a"), "1");
}

TEST_F(Parsed, MalformedTextsGive300AndAnEmptyTree)
{
    // Starting from a good parse shows that each failure clears a tree that was already filled.
    ASSERT_EQ(parse("<keep>1</keep>"), 0);
    for (char const* input :
         {"<a>1</a></b>", "<a><b>1</b>", "<a>1</a>x", "x<a>1</a>", "<a>1</b>", "<a>1</a", "<a>1", "<>1</>",
          "<a>x>y</a>", "<a>1<</a>", "<a>1</>", "<a<b>1</a<b>", "</a>", "<a> <b>1</b> x</a>", "<a>x<b>1</b></a>"}) {
        EXPECT_EQ(parse(input), 300) << input;
        EXPECT_TRUE(root->entries().empty()) << input;
    }
}

TEST_F(Parsed, BlanksAroundElementsAreDroppedButBelongToValues)
{
    // Blanks between elements, including a vertical tab, are skipped. Blanks inside an element are
    // its value, so d holds two spaces instead of being an empty list.
    ASSERT_EQ(parse(" \t\n<a> x </a>\r\n <b>\n <c>1</c> </b> <d>  </d>\v"), 0);
    EXPECT_EQ(text(root, "a"), " x ");
    EXPECT_EQ(text(sublist(root, "b"), "c"), "1");
    EXPECT_EQ(text(root, "d"), "  ");
    // Input made only of blanks is valid and gives an empty tree.
    EXPECT_EQ(parse(" \n "), 0);
    EXPECT_TRUE(root->entries().empty());
}

TEST_F(Parsed, NestingIsCappedInsteadOfRecursingWithoutBound)
{
    auto const nested = [](unsigned levels) {
        std::string open, close;
        for (unsigned i = 0; i < levels; ++i) {
            open += "<l>";
            close += "</l>";
        }
        return open + "<v>1</v>" + close;
    };
    // The value itself is one more level inside the sublists.
    ASSERT_EQ(parse(nested(ZVParameterListParser::kMaxNestingDepth - 1)), 0);
    // nested(n) builds n sublists with the value one level deeper. nested(kMax - 1) therefore
    // reaches exactly kMaxNestingDepth levels and nested(kMax) one level too many.
    List const* level = root;
    for (unsigned i = 0; i + 1 < ZVParameterListParser::kMaxNestingDepth; ++i)
        level = sublist(level, "l");
    EXPECT_EQ(text(level, "v"), "1");
    EXPECT_EQ(parse(nested(ZVParameterListParser::kMaxNestingDepth)), 300);
    // Even 100000 levels give 300 quickly, so the depth check fires before deep recursion.
    EXPECT_EQ(parse(nested(100000)), 300);
}

TEST_F(Parsed, LookUpCodes)
{
    ASSERT_EQ(parse("<v>12x</v><s><a>1</a></s><e></e><n>-1</n>"), 0);
    char const* value = nullptr;
    List const* list = nullptr;
    long number = 7;
    EXPECT_EQ(root->Get("missing", value), eRC_ParamNameNotFound);
    // A null name is refused with eRC_InvalidArgument for both the narrow and the wide overloads.
    EXPECT_EQ(root->Get(static_cast<char const*>(nullptr), value), eRC_InvalidArgument);
    EXPECT_EQ(root->Get(static_cast<wchar_t const*>(nullptr), number), eRC_InvalidArgument);
    EXPECT_EQ(root->Get("s", value), eRC_ParamWrongKind);
    EXPECT_EQ(root->Get("v", list), eRC_ParamWrongKind);
    // The number is read from the leading digits: "12x" gives 12 and an empty value gives 0.
    EXPECT_EQ(root->Get("v", number), 0);
    EXPECT_EQ(number, 12);
    EXPECT_EQ(root->Get("e", number), 0);
    EXPECT_EQ(number, 0);
    unsigned long wrapped = 0;
    // "-1" read as unsigned long wraps to ULONG_MAX instead of being refused.
    EXPECT_EQ(root->Get(L"n", wrapped), 0);
    EXPECT_EQ(wrapped, ULONG_MAX);
    std::wstring wide = L"old";
    // An empty value overwrites the old string content rather than leaving it in place.
    EXPECT_EQ(root->Get(L"e", wide), 0);
    EXPECT_EQ(wide, L"");
    EXPECT_EQ(root->Get(L"v", wide), 0);
    EXPECT_EQ(wide, L"12x");
}

TEST_F(Parsed, EmptyEntryIsBothAnEmptyTextAndAnEmptyList)
{
    ASSERT_EQ(parse("<b>1</b><e></e><a><x>1</x></a><c>2</c>"), 0);
    EXPECT_EQ(text(root, "e"), "");
    List const* empty = sublist(root, "e");
    // Every empty element answers as the one shared s_EmptyList object rather than a list of its
    // own.
    EXPECT_EQ(empty, &ZVParsedParameterList::s_EmptyList);

    List::ValueIteratorIf* values = nullptr;
    ASSERT_EQ(root->GetValueIterator(values), 0);
    std::vector<std::string> seen;
    char const* name = nullptr;
    char const* value = nullptr;
    for (values->Get(name, value); name != nullptr; values->MoveNext(), values->Get(name, value))
        seen.push_back(std::string(name) + "=" + value);
    values->Release();
    // The empty entry e is missing from the value iteration: it is listed only as a sublist.
    EXPECT_EQ(seen, (std::vector<std::string>{"b=1", "c=2"}));

    List::SublistIteratorIf* lists = nullptr;
    ASSERT_EQ(root->GetSublistIterator(lists), 0);
    seen.clear();
    List const* list = nullptr;
    for (lists->Get(name, list); name != nullptr; lists->MoveNext(), lists->Get(name, list))
        seen.push_back(name);
    // After the end, Get keeps reporting a null list, so calling it again is harmless.
    lists->Get(name, list);
    EXPECT_EQ(list, nullptr);
    lists->Release();
    // a comes before e although e appears first in the text, so sublists are iterated in name
    // order.
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "e"}));
}

TEST_F(Parsed, NumberVectorInNameOrder)
{
    // The items come out in the order item0, item1, item10. " 5" and "7 pages" are still read by
    // their leading number, and the sublist sub inside ids is skipped.
    ASSERT_EQ(parse("<ids><item10>9</item10><item0> 5</item0><item1>7 pages</item1><sub><x>1</x></sub></ids>"
                    "<bad><item0>x</item0></bad><v>1</v><e></e>"),
              0);
    std::vector<unsigned long> numbers{1};
    EXPECT_EQ(root->Get("ids", numbers), 0);
    // The vector started as {1}, so the read values are appended rather than replacing its
    // content.
    EXPECT_EQ(numbers, (std::vector<unsigned long>{1, 5, 7, 9}));
    // A non-numeric item, a plain value and the empty entry are all refused as the wrong kind.
    EXPECT_EQ(root->Get("bad", numbers), eRC_ParamWrongKind);
    EXPECT_EQ(root->Get("v", numbers), eRC_ParamWrongKind);
    EXPECT_EQ(root->Get("e", numbers), eRC_ParamWrongKind);
}

class ParsedWithTrace : public zvtest::TraceFileTest
{
};

TEST_F(ParsedWithTrace, OddBooleansAreReadAndTraced)
{
    ZVParameterListParser parser;
    // A leading number decides, whatever follows it; one too large for any
    // integer type is still not 0.
    ASSERT_EQ(parser.Parse("<yes>yes</yes><two>2</two><up>TRUE</up><minus>-1</minus><tail>12abc</tail>"
                           "<zero> 0x1</zero><big>4294967296</big><huge>-99999999999999999999</huge>"),
              0);
    ZVParsedParameterList const* root = nullptr;
    parser.GetParsedParameterList(root);
    struct Case
    {
        char const* name;
        bool value;
        bool traced;
    };
    // Only "0", "-1", "true" and "false" are read without a trace; "TRUE" is quiet too, so the
    // word match ignores case. Everything else is read by its leading number and traced, so "yes"
    // and " 0x1" read false while "2" and huge numbers read true.
    for (Case c :
         {Case{"yes", false, true}, Case{"two", true, true}, Case{"up", true, false}, Case{"minus", true, false},
          Case{"tail", true, true}, Case{"zero", false, true}, Case{"big", true, true}, Case{"huge", true, true}}) {
        // Starting from the opposite value proves that Get actually wrote the result.
        bool value = !c.value;
        ASSERT_EQ(root->Get(c.name, value), 0);
        EXPECT_EQ(value, c.value) << c.name;
        // The trace file grows with each read, so the check looks at everything logged up to this
        // case.
        std::string const trace = zvtest::readAll(path);
        EXPECT_EQ(trace.find(std::string("Parameter name: '") + c.name + "'") != std::string::npos, c.traced) << c.name;
    }
    EXPECT_NE(zvtest::readAll(path).find("Failed to correctly parse ZVParsedParameterList boolean value. "
                                         "Parameter name: 'yes', parameter value: 'yes', parsed as: false "
                                         "(possible values would be '0', '-1', 'true' or 'false')"),
              std::string::npos);
}

TEST(ZVParameterListParser, CountedAndWideInputs)
{
    ZVParameterListParser parser;
    char data[] = "<a>1</a>\0<b>2</b>";
    // The counted size covers the embedded NUL, yet only one entry results, so the NUL ends the
    // text.
    ASSERT_EQ(parser.Parse(sizeof data - 1, data), 0);
    ZVParsedParameterList const* root = nullptr;
    parser.GetParsedParameterList(root);
    EXPECT_EQ(root->entries().size(), 1u);
    // The wide text is stored as UTF-8, so the name is looked up by its UTF-8 bytes.
    ASSERT_EQ(parser.Parse(L"<k\u00e9>\u00e9</k\u00e9>"), 0);
    EXPECT_EQ(text(root, "k\xC3\xA9"), "\xC3\xA9");
    EXPECT_EQ(parser.Parse(static_cast<char const*>(nullptr)), eRC_InvalidArgument);
    EXPECT_EQ(parser.Parse(4, nullptr), eRC_InvalidArgument);
    // The root pointer fetched once still refers to the parser's tree, and a refused input empties
    // it.
    EXPECT_TRUE(root->entries().empty());
}

} // namespace
