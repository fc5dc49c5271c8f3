// Random and truncated inputs for the parameter-list parser: whatever the
// text, parsing ends with one of its codes and a tree that can be walked
// (run it under AddressSanitizer to catch reads past the text).
#include "ZVParameterListParser.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Each seed is a valid list that the truncation test first checks parses with 0, so every edit or
// cut starts from known-good text that mixes nesting, empty elements, blanks and character
// references.
std::vector<std::string> const kSeeds = {
    "<a>1</a><b><c>x &amp; y</c><d></d><e> <f>&#65;&#x42;</f> </e></b>",
    "<job><copies>3</copies><name>report &lt;final&gt;.pdf</name><ids><item0>5</item0><item1>7</item1></ids></job>",
    "  <x>\xC3\xA9\xE6\x97\xA5</x>\n<y>&apos;&quot;&#255;</y>  ",
};

char const kInteresting[] = "<>/&#;x0 9aZ\n\xC3\xFF";

// The sizeof minus one leaves out the array's terminating NUL, so a zero byte only reaches the
// inputs through the callers' random-byte branch.
char interestingByte(std::mt19937& random)
{
    return kInteresting[random() % (sizeof kInteresting - 1)];
}

// Walks every level the way a user of the tree would.
std::size_t walk(ZVParsedParameterListIf const* list, int depth)
{
    std::size_t seen = 0;
    ZVParsedParameterListIf::ValueIteratorIf* values = nullptr;
    // Every lookup and iterator call is checked to return 0, because the parser keeps its tree
    // walkable even after a failed parse.
    EXPECT_EQ(list->GetValueIterator(values), 0);
    char const* name = nullptr;
    wchar_t const* wide = nullptr;
    // The loop ends when Get reports a null name. Each value is read both narrow, by name through
    // the list, and wide, through the iterator.
    for (values->Get(name, wide); name != nullptr; values->MoveNext(), values->Get(name, wide)) {
        char const* value = nullptr;
        EXPECT_EQ(list->Get(name, value), 0);
        // Taking both lengths makes the test read each string through to its terminator, so a
        // string without one shows up under AddressSanitizer.
        seen += std::char_traits<char>::length(value) + std::char_traits<wchar_t>::length(wide);
    }
    values->Release();
    ZVParsedParameterListIf::SublistIteratorIf* lists = nullptr;
    EXPECT_EQ(list->GetSublistIterator(lists), 0);
    ZVParsedParameterListIf const* sublist = nullptr;
    for (lists->Get(name, sublist); name != nullptr; lists->MoveNext(), lists->Get(name, sublist))
        seen += 1 + walk(sublist, depth + 1);
    lists->Release();
    // The root counts as depth 1, so this bounds how deep a tree the parser will build.
    EXPECT_LE(depth, static_cast<int>(ZVParameterListParser::kMaxNestingDepth));
    return seen;
}

void parseAndWalk(ZVParameterListParser& parser, std::string const& input)
{
    // The counted overload is used so truncated and mutated texts are read by their size rather
    // than up to a terminator. The const_cast is only there to fit that overload's parameter type.
    int const result = parser.Parse(static_cast<unsigned long>(input.size()), const_cast<char*>(input.data()));
    // As the parser test shows, 300 is malformed text and 301 is a name repeated on one level. Any
    // other code means the parse ended some other way.
    ASSERT_TRUE(result == 0 || result == 300 || result == 301) << result << " for " << input;
    ZVParsedParameterList const* root = nullptr;
    ASSERT_EQ(parser.GetParsedParameterList(root), 0);
    // A failed parse must leave the root empty, so the walk that follows also checks that no
    // half-built tree is left behind.
    if (result != 0) {
        EXPECT_TRUE(root->entries().empty());
    }
    walk(root, 1);
}

std::string mutate(std::string text, std::mt19937& random)
{
    std::uniform_int_distribution<int> kind(0, 3);
    // Each call makes 1 to 4 edits. The loop stops early if erasing has emptied the text.
    int const edits = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < edits && !text.empty(); ++i) {
        std::size_t const at = random() % text.size();
        // One byte in three is fully random, including NUL and high bytes; the rest come from
        // kInteresting.
        char const c = random() % 3 == 0 ? static_cast<char>(random() % 256) : interestingByte(random);
        switch (kind(random)) {
        case 0:
            text[at] = c;
            break;
        case 1:
            text.insert(at, 1, c);
            break;
        case 2:
            // std::string::erase clamps the count, so erasing near the end removes only what is
            // left.
            text.erase(at, 1 + random() % 4);
            break;
        default:
            // The position is always below the size, so substr never throws. It copies up to 15
            // bytes, clamped at the end of the text, and inserts them elsewhere.
            text.insert(at, text.substr(random() % text.size(), random() % 16));
            break;
        }
    }
    return text;
}

TEST(ZVParameterListParserMutation, EveryTruncationEndsCleanly)
{
    ZVParameterListParser parser;
    for (std::string const& seed : kSeeds) {
        ASSERT_EQ(parser.Parse(seed.c_str()), 0) << seed;
        // Every prefix is parsed, from the empty one to the whole seed; a 20-byte seed gives 21
        // parses.
        for (std::size_t length = 0; length <= seed.size(); ++length)
            parseAndWalk(parser, seed.substr(0, length));
    }
}

TEST(ZVParameterListParserMutation, RandomEditsNeverCrash)
{
    // A fixed seed makes every run produce the same inputs, so a failing round can be reproduced.
    std::mt19937 random(20240611);
    ZVParameterListParser parser;
    int accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string const input = mutate(kSeeds[round % kSeeds.size()], random);
        parseAndWalk(parser, input);
        ZVParsedParameterList const* root = nullptr;
        parser.GetParsedParameterList(root);
        // Counting non-empty roots shows that some mutated texts still parse, so the success path
        // is exercised too.
        accepted += root->entries().empty() ? 0 : 1;
    }
    EXPECT_GT(accepted, 0); // the edits keep some texts valid, so both paths run
}

TEST(ZVParameterListParserMutation, RandomBytesNeverCrash)
{
    std::mt19937 random(7);
    ZVParameterListParser parser;
    for (int round = 0; round < 5000; ++round) {
        // The lengths run from 0 to 63, so the empty input is covered as well.
        std::string input(random() % 64, '\0');
        for (char& c : input)
            c = random() % 2 == 0 ? interestingByte(random) : static_cast<char>(random() % 256);
        parseAndWalk(parser, input);
    }
}

} // namespace
