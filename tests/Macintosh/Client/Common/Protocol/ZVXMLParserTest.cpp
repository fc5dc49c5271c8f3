/*
 * Tests ZVXML_Parser. createDictionaryForXMLData turns a reply into nested CFDictionaries keyed by
 * element name, with strings for text, by the rules in the reply table. External entities and
 * document types are never fetched, and malformed input gives null. IsCleanable and GetCleanData
 * must accept exactly the same bytes, writer output must read back unchanged, and the entity
 * cleaning must match a pass-by-pass reference. The lookup helper turns a dotted path into
 * comparable text.
 */
#include "CFTestSupport.h"
#include "TraceTestSupport.h"
#include "ZVXML_Element.h"
#include "ZVXML_Parser.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>

namespace {

CFPtr<CFDataRef> dataOf(std::string const& bytes)
{
    return CFPtr<CFDataRef>(
        CFDataCreate(nullptr, reinterpret_cast<UInt8 const*>(bytes.data()), static_cast<CFIndex>(bytes.size())));
}

CFPtr<CFDictionaryRef> parse(std::string const& xml)
{
    // The temporary CFData lives until the end of the full expression, so it outlives the parse.
    return CFPtr<CFDictionaryRef>(ZVXML_Parser::createDictionaryForXMLData(dataOf(xml).get()));
}

// The value under a dotted path of keys as text: a string's own text,
// "{n}" for a dictionary of n entries, "<missing>" when a step is absent.
std::string lookup(CFDictionaryRef dictionary, std::string const& path)
{
    CFTypeRef value = dictionary;
    // The condition uses <= so that the last segment, which has no dot after it, is still read.
    // The loop ends when start passes the end at size + 1.
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t const end = std::min(path.find('.', start), path.size());
        CFPtr<CFStringRef> const key = makeString(path.substr(start, end - start).c_str());
        // A step that lands on a string or an absent value gives "<missing>", not a crash, when
        // the path goes deeper.
        if (value == nullptr || CFGetTypeID(value) != CFDictionaryGetTypeID())
            return "<missing>";
        value = CFDictionaryGetValue(static_cast<CFDictionaryRef>(value), key.get());
        start = end + 1;
    }
    if (value == nullptr)
        return "<missing>";
    if (CFGetTypeID(value) == CFDictionaryGetTypeID())
        return "{" + std::to_string(CFDictionaryGetCount(static_cast<CFDictionaryRef>(value))) + "}";
    // Anything that is not a dictionary is treated as a string.
    return utf8Of(static_cast<CFStringRef>(value));
}

struct ReplyCase
{
    char const* name;
    std::string xml;
    std::string path;
    std::string expected;
};

TEST(ZVXMLParser, ReplyTable)
{
    std::string const response = "<Response>\n\t<errcode>0</errcode>\n\t<errstr>Tom &amp; Jerry &lt;3&gt;</errstr>\n"
                                 "</Response>\n";
    // Key lookup ignores case, so of <a>, <a> and <A> only the first is kept. In mixed content,
    // whichever comes first decides: leading text is kept up to the first child, comment or
    // reference, and the elements are dropped. A leading element drops the text. Declared entities
    // stay unexpanded. CDATA is kept verbatim, and the peer's placeholders turn back into &, < and
    // >. A later same-named sibling never merges into or replaces the first.
    ReplyCase const cases[] = {
        {"root is the only key", response, "Response", "{2}"},
        {"text", response, "Response.errcode", "0"},
        {"entities read back", response, "Response.errstr", "Tom & Jerry <3>"},
        {"lookup ignores case", response, "RESPONSE.ErrStr", "Tom & Jerry <3>"},
        {"first sibling wins", "<r><a>1</a><a>2</a><A>3</A></r>", "r.a", "1"},
        {"only one of the siblings kept", "<r><a>1</a><a>2</a><A>3</A></r>", "r", "{1}"},
        {"self-closing empty", "<r><a/><b></b></r>", "r.a", ""},
        {"empty pair", "<r><a/><b></b></r>", "r.b", ""},
        {"nested", "<r><p><q><s>deep</s></q></p></r>", "r.P.q.S", "deep"},
        {"text beside elements ignored", "<r><p>x<q>1</q>y</p></r>", "r.p", "x"},
        {"element first, text ignored", "<r><p><q>1</q>tail</p></r>", "r.p", "{1}"},
        {"placeholder sent by the peer", "<r><a>x+++++#####y[[[[[#####]]]]]#####</a></r>", "r.a", "x&y<>"},
        {"numeric references", "<r><a>&#233;&#x41;</a></r>", "r.a",
         "\xC3\xA9"
         "A"},
        {"comments and instructions skipped", "<?xml version=\"1.0\"?><!--c--><r><?pi x?><!--d--><a>1</a></r>", "r.a",
         "1"},
        {"declared entity not expanded", "<!DOCTYPE r [<!ENTITY e \"boom\">]><r><a>&e;</a></r>", "r.a", ""},
        {"entity markup not spliced in", "<!DOCTYPE r [<!ENTITY e \"<b>boom</b>\">]><r><a>&e;</a></r>", "r.a", ""},
        {"nor beside its reference", "<!DOCTYPE r [<!ENTITY e \"<b>boom</b>\">]><r><a>&e;</a></r>", "r", "{1}"},
        {"text ends at a comment", "<r><a> <!--c-->x<!--d-->y</a></r>", "r.a", "x"},
        {"text ends at a reference", "<!DOCTYPE r [<!ENTITY e \"boom\">]><r><a>x&e;y</a></r>", "r.a", "x"},
        {"whitespace before an element is no text", "<r><p>\n\t<q>1</q></p></r>", "r.p", "{1}"},
        {"whitespace around text kept", "<r><a> x </a></r>", "r.a", " x "},
        {"CDATA read as text", "<r><a><![CDATA[<b>&amp;]]></a></r>", "r.a", "<b>&amp;"},
        {"text then elements: the elements left out", "<r><p>x<q><s>1</s></q></p></r>", "r.p.q", "<missing>"},
        {"a later sibling's children left out", "<r><a><b>1</b></a><a><c>2</c></a></r>", "r.a.c", "<missing>"},
        {"the first sibling's children kept", "<r><a><b>1</b></a><a><c>2</c></a></r>", "r.a.b", "1"},
        {"a later text sibling does not replace a dictionary", "<r><a><b>1</b></a><a>2</a></r>", "r.a", "{1}"},
        {"the names of each level apart", "<r><a><a>in</a></a><b>out</b></r>", "r.a.a", "in"},
    };
    // ASSERT moves to the next test on a null parse, since lookup would return "<missing>" and
    // hide why.
    for (ReplyCase const& c : cases) {
        CFPtr<CFDictionaryRef> const parsed = parse(c.xml);
        ASSERT_NE(parsed, nullptr) << c.name;
        EXPECT_EQ(lookup(parsed.get(), c.path), c.expected) << c.name;
    }
}

// A long list names each item apart, beside a few names every item
// repeats: each value is read under its own element's name.
TEST(ZVXMLParser, EveryItemOfALongListKeepsItsOwnNames)
{
    constexpr int kItems = 3000;
    std::string xml = "<Response><list>";
    for (int i = 0; i < kItems; ++i) {
        std::string const n = std::to_string(i);
        // Each item has name, a unique only<n>, a later Name that matches name ignoring case and
        // must be dropped, and description, so three entries are expected.
        xml += "<item" + n + "><name>N" + n + "</name><only" + n + ">O" + n + "</only" + n + "><Name>later</Name>" +
               "<description>D" + n + "</description></item" + n + ">";
    }
    CFPtr<CFDictionaryRef> const parsed = parse(xml + "</list></Response>");
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(lookup(parsed.get(), "Response.list"), "{" + std::to_string(kItems) + "}");
    for (int i = 0; i < kItems; ++i) {
        std::string const n = std::to_string(i);
        std::string const item = "Response.list.item" + n;
        ASSERT_EQ(lookup(parsed.get(), item), "{3}") << item;
        ASSERT_EQ(lookup(parsed.get(), item + ".name"), "N" + n);
        ASSERT_EQ(lookup(parsed.get(), item + ".only" + n), "O" + n);
        ASSERT_EQ(lookup(parsed.get(), item + ".description"), "D" + n);
    }
}

TEST(ZVXMLParser, ExternalEntitiesAndDocumentTypesAreNeverFetched)
{
    zvtest::TempDir dir;
    std::string const secret = dir.file("secret.txt");
    zvtest::writeFile(secret, "TOP-SECRET");
    // The external DTD declares a file entity and a default attribute, and the internal subset
    // declares another file entity and a network entity. None of them may be read.
    zvtest::writeFile(dir.file("ext.dtd"), "<!ENTITY leak SYSTEM \"" + secret + "\"><!ATTLIST a x CDATA \"def\">");
    std::string const xml = "<!DOCTYPE r SYSTEM \"" + dir.file("ext.dtd") + "\" [<!ENTITY e SYSTEM \"" + secret +
                            "\"><!ENTITY net SYSTEM \"http://127.0.0.1:9/x\">]>"
                            "<r><a>&e;</a><b>x&net;</b><c>&leak;</c></r>";
    CFPtr<CFDictionaryRef> const parsed = parse(xml);
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(lookup(parsed.get(), "r.a"), "");
    // Text ends at the unexpanded reference, leaving "x".
    EXPECT_EQ(lookup(parsed.get(), "r.b"), "x");
    // The secret must not appear anywhere in the tree, whichever key it might land under.
    EXPECT_EQ(describe(parsed.get()).find("TOP-SECRET"), std::string::npos) << describe(parsed.get());
}

TEST(ZVXMLParser, WhatIsNoDocumentGivesNull)
{
    std::string deep;
    // 200 unclosed levels make an input that is both deeply nested and unterminated.
    for (int level = 0; level < 200; ++level)
        deep += "<e>";
    for (std::string const& bad : {std::string(), std::string("not xml"), std::string("<r><a></r>"),
                                   std::string("<!-- only a comment -->"), deep})
        EXPECT_EQ(parse(bad), nullptr) << bad.substr(0, 40);
    EXPECT_EQ(ZVXML_Parser::createDictionaryForXMLData(nullptr), nullptr);
    unsigned char const notUTF8[] = "<r>\xFF</r>";
    // sizeof - 1 drops the array's terminating NUL. The 0xFF byte is not UTF-8, and a length of 0
    // is refused as well.
    EXPECT_EQ(ZVXML_Parser::createDictionaryForXMLData(notUTF8, sizeof notUTF8 - 1), nullptr);
    EXPECT_EQ(ZVXML_Parser::createDictionaryForXMLData(notUTF8, 0), nullptr);
}

// The accounting and routing calls tell bytes that cannot be cleaned apart
// from bytes that do not parse by this check: it must refuse exactly what
// the cleaning refuses.
TEST(ZVXMLParser, CleanableBytesAreWhatTheCleaningAccepts)
{
    struct Case
    {
        char const* name;
        std::string bytes;
        bool cleanable;
    } const cases[] = {
        {"ASCII reply", "<r>a &amp; b</r>", true},  {"UTF-8 reply", "<r>caf\xC3\xA9</r>", true},
        {"not XML but UTF-8", "plain words", true}, {"stray byte", "<r>\xFF</r>", false},
        {"cut sequence", "<r>caf\xC3</r>", false},  {"empty", "", false},
    };
    for (auto const& c : cases) {
        auto const* bytes = reinterpret_cast<unsigned char const*>(c.bytes.data());
        auto const length = static_cast<long>(c.bytes.size());
        EXPECT_EQ(ZVXML_Parser::IsCleanable(bytes, length), c.cleanable) << c.name;
        CFPtr<CFDataRef> const clean(ZVXML_Parser::GetCleanData(bytes, length, false, 0));
        EXPECT_EQ(clean != nullptr, c.cleanable) << c.name;
    }
    EXPECT_FALSE(ZVXML_Parser::IsCleanable(nullptr, 4));
}

TEST(ZVXMLParser, WriterTextReadsBackUnchanged)
{
    // These texts cover markup characters, quotes, an already-escaped entity and multi-byte UTF-8,
    // including a four-byte sequence.
    std::string const texts[] = {"a & b",     "<tag attr=\"v\">", "&amp; stays &amp;",
                                 "x > y < z", "quote \" ' ",      "\xC3\xA9t\xC3\xA9 \xF0\x9F\x96\xA8"};
    for (std::string const& original : texts) {
        CFPtr<CFStringRef> const value = makeString(original.c_str());
        ZVXML_OutputCFString out;
        {
            ZVXML_Element const response(out, CFSTR("Response"));
            ZVXML_Element(out, CFSTR("errstr"), value.get());
        }
        CFPtr<CFDataRef> const data(
            CFStringCreateExternalRepresentation(nullptr, out.GetCFString(), kCFStringEncodingUTF8, 0));
        // The CFData overload and the pointer-and-length overload are checked to read the same
        // text back.
        CFPtr<CFDictionaryRef> const direct(ZVXML_Parser::createDictionaryForXMLData(data.get()));
        CFPtr<CFDictionaryRef> const cleaned(
            ZVXML_Parser::createDictionaryForXMLData(CFDataGetBytePtr(data.get()), CFDataGetLength(data.get())));
        EXPECT_EQ(lookup(direct.get(), "Response.errstr"), original);
        EXPECT_EQ(lookup(cleaned.get(), "Response.errstr"), original);
    }
}

std::string cleaned(char const* text, bool unescapeAll, unsigned long passLimit)
{
    CFPtr<CFStringRef> const string = makeString(text);
    CFPtr<CFDataRef> const data(ZVXML_Parser::GetCleanData(string.get(), unescapeAll, passLimit));
    // "<null>" marks a null result from GetCleanData.
    return data != nullptr ? bytesOf(data.get()) : "<null>";
}

TEST(ZVXMLParser, CleaningProtectsOrUnescapesEntities)
{
    // Without unescapeAll, &amp;, &lt; and &gt; become the placeholders the parser maps back, and
    // &quot; is left alone.
    EXPECT_EQ(cleaned("<a>&amp;amp; &lt;b&gt; &quot;</a>", false, 0),
              "<a>+++++#####amp; [[[[[#####b]]]]]##### &quot;</a>");
    // One pass collapses &amp;amp; to &amp;, which is then protected. Two passes reach a bare &,
    // which becomes the ampersand placeholder.
    EXPECT_EQ(cleaned("<a>&amp;amp;</a>", true, 1), "<a>+++++#####amp;</a>");
    EXPECT_EQ(cleaned("<a>&amp;amp;</a>", true, 2), "<a>+++++#####</a>");
    // ULONG_MAX means no pass limit: &amp;lt; collapses to &lt; and then to <.
    EXPECT_EQ(cleaned("&lt;b&gt;x&amp;lt;y&lt;/b&gt;", true, ULONG_MAX), "<b>x<y</b>");
    EXPECT_EQ(cleaned("\xC3\xA9", false, 0), "\xC3\xA9");
    EXPECT_EQ(cleaned(nullptr, false, 0), "<null>");

    // A doubly escaped ampersand with one pass reads back as "&amp;".
    std::string const once = cleaned("<r><a>&amp;amp;</a></r>", true, 1);
    // Parsing maps the placeholder back to &, so the element reads "&amp;".
    CFPtr<CFDictionaryRef> const parsed = parse(once);
    EXPECT_EQ(lookup(parsed.get(), "r.a"), "&amp;");
}

// The reference: one replacement pass at a time, as many as allowed.
std::string collapsedByPasses(std::string text, unsigned long passLimit)
{
    CFPtr<CFStringRef> const start = makeString(text.c_str());
    CFPtr<CFMutableStringRef> const work(CFStringCreateMutableCopy(nullptr, 0, start.get()));
    // Each pass replaces every &amp; with &, and the loop stops early once a pass finds none. For
    // example, "&amp;amp;lt;" with two passes becomes "&amp;lt;" and then "&lt;", and the &lt;
    // step below gives "<".
    for (unsigned long pass = 0; pass < passLimit; ++pass)
        if (CFStringFindAndReplace(work.get(), CFSTR("&amp;"), CFSTR("&"),
                                   CFRangeMake(0, CFStringGetLength(work.get())), 0) == 0)
            break;
    CFStringFindAndReplace(work.get(), CFSTR("&lt;"), CFSTR("<"), CFRangeMake(0, CFStringGetLength(work.get())), 0);
    CFStringFindAndReplace(work.get(), CFSTR("&gt;"), CFSTR(">"), CFRangeMake(0, CFStringGetLength(work.get())), 0);
    // Any & left after the passes becomes the protected placeholder.
    CFStringFindAndReplace(work.get(), CFSTR("&"), CFSTR("+++++#####"), CFRangeMake(0, CFStringGetLength(work.get())),
                           0);
    return utf8Of(work.get());
}

TEST(ZVXMLParser, UnescapingMatchesPassByPassReplacement)
{
    // A fixed seed makes the 2000 rounds repeat exactly across runs.
    std::mt19937 random(20240611);
    // The alphabet repeats & and the letters of amp, lt and gt, so random text often forms partial
    // or nested entities.
    char const alphabet[] = "&&&amp;;ltgx";
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        std::size_t const length = random() % 40;
        for (std::size_t i = 0; i < length; ++i)
            text += alphabet[random() % (sizeof alphabet - 1)];
        if (round % 3 == 0)
            text = "&" + std::string(random() % 4, 'x') + "amp;amp;amp;amp;lt;" + text;
        // The limit cycles through 0, 1, 2, 3 and ULONG_MAX.
        unsigned long const limit = round % 5 == 4 ? ULONG_MAX : static_cast<unsigned long>(round % 5);
        ASSERT_EQ(cleaned(text.c_str(), true, limit), collapsedByPasses(text, limit)) << text << " / " << limit;
    }
}

TEST(ZVXMLParser, UnescapedStringCollapsesEveryLevel)
{
    struct Case
    {
        char const* in;
        char const* out;
    } const cases[] = {
        {"&amp;amp;amp;lt;b&gt;", "<b>"},
        {"A &amp;amp; B", "A & B"},
        {"&lt;&gt;&amp;", "<>&"},
        {"plain", "plain"},
    };
    // zvCreateUnescapedString collapses every level: "&amp;amp;amp;lt;b&gt;" becomes "<b>", and
    // text without entities is unchanged.
    for (Case const& c : cases) {
        CFPtr<CFStringRef> const in = makeString(c.in);
        CFPtr<CFStringRef> const out(ZVXML_Parser::zvCreateUnescapedString(in.get()));
        EXPECT_EQ(utf8Of(out.get()), c.out);
    }
    EXPECT_EQ(ZVXML_Parser::zvCreateUnescapedString(nullptr), nullptr);
}

} // namespace
