/*
 * Tests the XML property-list layer: exact writer output, byte-exact round trips of every value
 * type, and lenient reading of other writers' documents. Malformed input is refused with a
 * readable reason, and libxml2 messages are kept off stderr and away from a caller's error
 * handler. The tests also cover a nesting cap of 128 on read, write and deep copy, refusal of
 * values XML cannot carry, mutability options and a ban on fetching or expanding external DTDs and
 * entities. Helpers wrap CFData conversion, and writePlist returns the marker "<write failed>" so
 * failures compare as strings.
 */
#include "CFTestSupport.h"
#include "CapturedStream.h"
#include "TempDir.h"
#include "ZVScopedFd.h"
#include "zvCFXMLContent.h"

#include <gtest/gtest.h>
#include <libxml/xmlerror.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// Copies the string's bytes without a terminator; the size is cast to CFIndex.
CFPtr<CFDataRef> dataOf(std::string const& text)
{
    return CFPtr<CFDataRef>(
        CFDataCreate(nullptr, reinterpret_cast<UInt8 const*>(text.data()), static_cast<CFIndex>(text.size())));
}

// Always writes the XML format and discards any error, returning the marker text when no data is
// produced.
std::string writePlist(CFPropertyListRef value)
{
    CFPtr<CFDataRef> data(CFPropertyListCreateData(nullptr, value, kCFPropertyListXMLFormat_v1_0, 0, nullptr));
    return data != nullptr ? bytesOf(data.get()) : "<write failed>";
}

// Parses text with the given mutability option; when reason is given, a failure must carry code
// 3840 and its description is stored there.
CFPtr<CFPropertyListRef> readPlist(std::string const& text, CFOptionFlags options = kCFPropertyListImmutable,
                                   std::string* reason = nullptr)
{
    CFErrorRef error = nullptr;
    CFPtr<CFPropertyListRef> value(CFPropertyListCreateWithData(nullptr, dataOf(text).get(), options, nullptr, &error));
    if (error != nullptr && reason != nullptr) {
        EXPECT_EQ(CFErrorGetCode(error), 3840);
        CFPtr<CFStringRef> const description(CFErrorCopyDescription(error));
        *reason = utf8Of(description.get());
    }
    CFRelease(error);
    return value;
}

CFPtr<CFMutableDictionaryRef> newDictionary()
{
    return CFPtr<CFMutableDictionaryRef>(
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
}

CFPtr<CFMutableArrayRef> newArray()
{
    return CFPtr<CFMutableArrayRef>(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
}

// Wraps inner in depth copies of open and close; e.g. nested("<array>", "</array>", 2, "<true/>")
// gives "<plist><array><array><true/></array></array></plist>".
std::string nested(char const* open, char const* close, int depth, char const* inner)
{
    std::string text = "<plist>";
    for (int level = 0; level < depth; ++level)
        text += open;
    text += inner;
    for (int level = 0; level < depth; ++level)
        text += close;
    return text + "</plist>";
}

// The exact prologue the writer emits, used as the prefix of expected output and as a document
// header in the last test.
std::string const kHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                            "<plist version=\"1.0\">\n";

} // namespace

TEST(CFPropertyList, WritesThePipeFrameLayout)
{
    CFPtr<CFMutableDictionaryRef> frame = newDictionary();
    CFDictionarySetValue(frame.get(), CFSTR("Version"), CFSTR("2"));
    CFDictionarySetValue(frame.get(), CFSTR("Command"), CFSTR("Command_Login"));
    CFDictionarySetValue(frame.get(), CFSTR("Document"), CFSTR("Q&A <draft>"));
    CFPtr<CFMutableDictionaryRef> info = newDictionary();
    CFDictionarySetValue(frame.get(), CFSTR("CombinedJobInfo"), info.get());
    // Keys come out sorted, an empty dictionary is written as <dict/>, & < > are escaped and each
    // level is indented by one TAB.
    EXPECT_EQ(writePlist(frame.get()), kHeader + "<dict>\n"
                                                 "\t<key>CombinedJobInfo</key>\n"
                                                 "\t<dict/>\n"
                                                 "\t<key>Command</key>\n"
                                                 "\t<string>Command_Login</string>\n"
                                                 "\t<key>Document</key>\n"
                                                 "\t<string>Q&amp;A &lt;draft&gt;</string>\n"
                                                 "\t<key>Version</key>\n"
                                                 "\t<string>2</string>\n"
                                                 "</dict>\n"
                                                 "</plist>\n");
}

TEST(CFPropertyList, NestedTextRoundTripsByteExact)
{
    CFPtr<CFMutableDictionaryRef> root = newDictionary();
    CFPtr<CFMutableDictionaryRef> inner = newDictionary();
    CFPtr<CFMutableArrayRef> list = newArray();
    CFPtr<CFStringRef> special = makeString("a & b < c > d \"q\" 'a' Gr\xC3\xBC\xC3\x9F"
                                            "e \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80\r\nend\t");
    CFPtr<CFStringRef> unicodeKey = makeString("cl\xC3\xA9<&>");
    CFArrayAppendValue(list.get(), special.get());
    CFArrayAppendValue(list.get(), inner.get());
    // An empty string must survive the round trip as well.
    CFArrayAppendValue(list.get(), CFSTR(""));
    CFDictionarySetValue(inner.get(), unicodeKey.get(), special.get());
    CFDictionarySetValue(inner.get(), CFSTR("empty"), newArray().get());
    CFDictionarySetValue(root.get(), CFSTR("items"), list.get());
    CFDictionarySetValue(root.get(), CFSTR("B"), CFSTR("upper"));
    CFDictionarySetValue(root.get(), CFSTR("a"), CFSTR("lower"));

    std::string const first = writePlist(root.get());
    CFPtr<CFPropertyListRef> back = readPlist(first);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(CFEqual(back.get(), root.get()));
    // Writing the parsed value again must give exactly the same bytes.
    EXPECT_EQ(writePlist(back.get()), first);
    // Three TABs: root dictionary, then the items array, then the inner dictionary's entries.
    EXPECT_NE(first.find("\t\t\t<key>cl\xC3\xA9&lt;&amp;&gt;</key>"), std::string::npos);
    // A carriage return is written as a character reference, while newline and TAB stay raw inside
    // the string.
    EXPECT_NE(first.find("\xF0\x9F\x98\x80&#13;\nend\t</string>"), std::string::npos);
    // Keys are ordered by character value, so uppercase "B" comes before lowercase "a".
    EXPECT_LT(first.find("<key>B</key>"), first.find("<key>a</key>"));
}

TEST(CFPropertyList, EveryTypeRoundTrips)
{
    CFPtr<CFMutableDictionaryRef> root = newDictionary();
    // Takes over one reference: each value arrives from a Create call and is released once the
    // dictionary has retained it.
    auto put = [&](char const* key, CFTypeRef value) {
        CFPtr<CFStringRef> name = makeString(key);
        CFDictionarySetValue(root.get(), name.get(), value);
        CFRelease(value);
    };
    SInt64 const integers[] = {0, -42, INT64_MAX, INT64_MIN};
    double const reals[] = {0.1, -2.5e-300, 1e300, 3.0, -0.0, INFINITY, -INFINITY};
    for (SInt64 const value : integers)
        put(("int" + std::to_string(value)).c_str(), CFNumberCreate(nullptr, kCFNumberSInt64Type, &value));
    for (std::size_t index = 0; index < std::size(reals); ++index)
        put(("real" + std::to_string(index)).c_str(), CFNumberCreate(nullptr, kCFNumberDoubleType, &reals[index]));
    // The shared boolean constants are retained here so that put's release stays balanced.
    put("true", CFRetain(kCFBooleanTrue));
    put("false", CFRetain(kCFBooleanFalse));
    put("date", CFDateCreate(nullptr, 655912800));
    put("before2001", CFDateCreate(nullptr, -978307200)); // 1970-01-01
    std::string bytes;
    for (int index = 0; index < 200; ++index)
        bytes += static_cast<char>(index * 7);
    put("data", CFDataCreate(nullptr, reinterpret_cast<UInt8 const*>(bytes.data()), 200));
    put("nodata", CFDataCreate(nullptr, nullptr, 0));

    std::string const text = writePlist(root.get());
    EXPECT_NE(text.find("<date>2021-10-14T14:00:00Z</date>"), std::string::npos);
    EXPECT_NE(text.find("<date>1970-01-01T00:00:00Z</date>"), std::string::npos);
    EXPECT_NE(text.find("<real>+infinity</real>"), std::string::npos);
    EXPECT_NE(text.find("<integer>-9223372036854775808</integer>"), std::string::npos);
    // Base64 lines fill 76 columns with TABs counted as 8: 68 characters one level down.
    std::size_t const line = text.find("<data>\n\t") + 8;
    // 76 columns minus the 8 that the single indenting TAB counts for leaves 68 characters.
    EXPECT_EQ(text.find('\n', line) - line, 68u);
    CFPtr<CFPropertyListRef> back = readPlist(text);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(CFEqual(back.get(), root.get()));
    EXPECT_EQ(writePlist(back.get()), text);

    // NaN is checked apart because it never compares equal, so CFEqual could not confirm the round
    // trip.
    double const notANumber = NAN;
    CFPtr<CFNumberRef> nan(CFNumberCreate(nullptr, kCFNumberDoubleType, &notANumber));
    CFPtr<CFPropertyListRef> nanBack = readPlist(writePlist(nan.get()));
    double value = 0;
    CFNumberGetValue(static_cast<CFNumberRef>(nanBack.get()), kCFNumberDoubleType, &value);
    EXPECT_TRUE(std::isnan(value));
    // Dates keep whole seconds only.
    CFPtr<CFDateRef> fractional(CFDateCreate(nullptr, 10.75));
    CFPtr<CFPropertyListRef> dateBack = readPlist(writePlist(fractional.get()));
    // 10.75 seconds comes back as 10.
    EXPECT_EQ(CFDateGetAbsoluteTime(static_cast<CFDateRef>(dateBack.get())), 10);
}

TEST(CFPropertyList, ReadsWhatOtherWritersProduce)
{
    // Exercises a comment before the root, whitespace within base64, entity and character
    // references, CDATA, a comment inside a string, <string/>, signed and padded numbers,
    // <false></false> and a repeated key.
    std::string const text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- note -->\n<plist version=\"1.0\">"
                             "<dict>\n  <key>data</key>\n  <data>\n  AAEC\n  /w==\n  </data>\n"
                             "  <key>text</key><string>x&amp;y&#233;<![CDATA[<raw>]]><!-- c --></string>\n"
                             "  <key>empty</key><string/>\n"
                             "  <key>real</key><real> +1.5E2 </real><key>int</key><integer>+7</integer>\n"
                             "  <key>list</key><array><true/><false></false></array>\n"
                             "  <key>int</key><integer>8</integer>\n"
                             "</dict></plist>";
    CFPtr<CFPropertyListRef> value = readPlist(text);
    ASSERT_NE(value, nullptr);
    // The later "int" value 8 replaces the earlier 7, and "+1.5E2" reads as 150.
    EXPECT_EQ(describe(value.get()),
              "{\n    data = <000102ff>;\n    empty = \"\";\n    int = 8;\n    list = (\n        true,\n"
              "        false\n    );\n    real = 150;\n    text = \"x&y\xC3\xA9<raw>\";\n}");
    // A bare value without the <plist> wrapper is read as well.
    CFPtr<CFPropertyListRef> bare = readPlist("<string>alone</string>");
    EXPECT_TRUE(CFEqual(bare.get(), CFSTR("alone")));
}

TEST(CFPropertyList, MalformedDocumentsAreRefusedWithAReason)
{
    struct Case
    {
        char const* text;
        char const* reason;
    };
    // Each case pairs a document with text its failure reason must contain; the last two rely on
    // the parser's line-numbered messages.
    Case const cases[] = {
        {"<plist><dict><key>a</key></dict></plist>", "<key> without a value"},
        {"<plist><dict><string>a</string></dict></plist>", "expected <key>"},
        {"<plist><dict>text<key>a</key><true/></dict></plist>", "unexpected text"},
        {"<plist><integer>12x</integer></plist>", "not an integer"},
        {"<plist><integer>9223372036854775808</integer></plist>", "not an integer"},
        {"<plist><real>1.5.5</real></plist>", "not a real"},
        {"<plist><date>2001-13-01T00:00:00Z</date></plist>", "not a date"},
        {"<plist><date>2001-02-29T00:00:00Z</date></plist>", "not a date"},
        {"<plist><data>@@@@</data></plist>", "not base64"},
        {"<plist><data>AA=A</data></plist>", "not base64"},
        {"<plist><true>yes</true></plist>", "text inside"},
        {"<plist><string>a<b/></string></plist>", "unexpected content"},
        {"<plist><foo/></plist>", "unknown element <foo>"},
        {"<plist></plist>", "empty <plist>"},
        {"<plist><string>a</string><string>b</string></plist>", "more than one value"},
        {"<plist><string>open</plist>", "line 1"},
        {"", "line"},
    };
    for (Case const& c : cases) {
        std::string reason;
        EXPECT_EQ(readPlist(c.text, kCFPropertyListImmutable, &reason), nullptr) << c.text;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.text << " -> " << reason;
    }
    // Null data with no error pointer simply yields nullptr.
    EXPECT_EQ(CFPropertyListCreateWithData(nullptr, nullptr, 0, nullptr, nullptr), nullptr);
}

// Structured error callback that counts calls through the context pointer it was registered with.
void countError(void* count, xmlErrorPtr)
{
    ++*static_cast<int*>(count);
}

// Handler that ignores every event, so zvCFReadXMLContent only drives the parser.
class IgnoredContent final : public ZVCFXMLContentIf
{
public:
    void startElement(std::string_view) override {}
    void endElement() override {}
    void text(std::string_view) override {}
};

// What libxml2 is given to parse, in both forms the layer reads.
void parseBothWays(std::string const& text)
{
    // The result is dropped; only the parser's side effects on stderr and the error handler matter
    // here.
    readPlist(text);
    IgnoredContent content;
    zvCFReadXMLContent(reinterpret_cast<UInt8 const*>(text.data()), text.size(), content);
}

// stderr is the CUPS status channel: libxml2's own messages must not reach
// it, nor an error handler the caller set for the thread, which is in place
// again afterwards.
TEST(CFPropertyList, ParserMessagesNeverReachStderr)
{
    // Documents with unusual encoding declarations to provoke libxml2 diagnostics; the first is
    // shown at the end to fail with a line-numbered reason.
    std::string const documents[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-32\"?>\n<plist><string>a</string></plist>",
        "<?xml version=\"1.0\" encoding=\"ISO-2022-JP\"?>\n<plist><string>a</string></plist>\xff",
    };
    std::string written;
    {
        // Scoped so that capturing ends before the captured text is checked.
        zvtest::CapturedStream const stderrCapture(STDERR_FILENO);
        for (std::string const& text : documents)
            parseBothWays(text);
        written = stderrCapture.text();
    }
    EXPECT_EQ(written, "");

    int callerErrors = 0;
    // Installs a caller handler to check that the layer neither calls it nor leaves its own
    // handler in place.
    xmlSetStructuredErrorFunc(&callerErrors, countError);
    for (std::string const& text : documents)
        parseBothWays(text);
    EXPECT_EQ(xmlStructuredError, countError);
    EXPECT_EQ(xmlStructuredErrorContext, &callerErrors);
    // Cleared before the count check so no later test runs with this handler.
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    EXPECT_EQ(callerErrors, 0);

    std::string reason;
    EXPECT_EQ(readPlist(documents[0], kCFPropertyListImmutable, &reason), nullptr);
    // The reason must start with "line " so callers can locate the fault.
    EXPECT_EQ(reason.rfind("line ", 0), 0u) << reason;
}

TEST(CFPropertyList, NestingBeyondTheCapIsRefusedOnReadWriteAndCopy)
{
    std::string reason;
    // Exactly 128 levels are accepted; 129 are refused with the cap named in the reason.
    EXPECT_NE(readPlist(nested("<array>", "</array>", 128, "<true/>")), nullptr);
    EXPECT_EQ(readPlist(nested("<array>", "</array>", 129, ""), kCFPropertyListImmutable, &reason), nullptr);
    EXPECT_NE(reason.find("nesting deeper than 128"), std::string::npos) << reason;
    // Dictionaries count toward the same depth as arrays.
    EXPECT_EQ(readPlist(nested("<dict><key>k</key>", "</dict>", 129, "<true/>")), nullptr);
    // Very deep input is refused like any other input over the cap.
    EXPECT_EQ(readPlist(nested("<array>", "</array>", 100000, "")), nullptr);

    CFPtr<CFMutableArrayRef> root = newArray();
    CFMutableArrayRef level = root.get();
    // The root plus 127 children make 128 levels, the largest allowed.
    for (int depth = 1; depth < 128; ++depth) {
        CFPtr<CFMutableArrayRef> child = newArray();
        CFArrayAppendValue(level, child.get());
        level = child.get();
    }
    EXPECT_NE(writePlist(root.get()), "<write failed>");
    CFPtr<CFPropertyListRef> copy(CFPropertyListCreateDeepCopy(nullptr, root.get(), kCFPropertyListImmutable));
    EXPECT_TRUE(CFEqual(copy.get(), root.get()));
    // Adding one more empty array makes 129 levels, so writing and copying must now fail.
    CFArrayAppendValue(level, newArray().get());
    CFErrorRef error = nullptr;
    EXPECT_EQ(CFPropertyListCreateData(nullptr, root.get(), kCFPropertyListXMLFormat_v1_0, 0, &error), nullptr);
    // Writing over the cap reports code 3851, unlike the read failures' 3840.
    EXPECT_EQ(CFErrorGetCode(error), 3851);
    CFRelease(error);
    EXPECT_EQ(CFPropertyListCreateDeepCopy(nullptr, root.get(), kCFPropertyListImmutable), nullptr);
}

TEST(CFPropertyList, ValuesXMLCannotCarryAreNotWritten)
{
    // 0xDC00 is a lone low surrogate with no high half before it.
    UniChar const lone[] = {u'x', 0xDC00};
    CFPtr<CFStringRef> loneHalf(CFStringCreateWithCharacters(nullptr, lone, 2));
    CFPtr<CFStringRef> control = makeString("bell\x07");
    CFPtr<CFErrorRef> error(CFErrorCreate(nullptr, kCFErrorDomainPOSIX, 1, nullptr));
    SInt32 const one = 1;
    CFPtr<CFNumberRef> numberKey(CFNumberCreate(nullptr, kCFNumberSInt32Type, &one));
    CFPtr<CFMutableDictionaryRef> badKey = newDictionary();
    CFDictionarySetValue(badKey.get(), numberKey.get(), CFSTR("v"));
    // Null callbacks let the array hold a raw pointer that is not a property-list object.
    CFPtr<CFMutableArrayRef> rawPointers(CFArrayCreateMutable(nullptr, 0, nullptr));
    CFArrayAppendValue(rawPointers.get(), &one);
    for (CFTypeRef value : {CFTypeRef(loneHalf.get()), CFTypeRef(control.get()), CFTypeRef(error.get()),
                            CFTypeRef(badKey.get()), CFTypeRef(rawPointers.get()), CFTypeRef(nullptr)})
        EXPECT_EQ(writePlist(value), "<write failed>") << describe(value);
    // Only the XML format is written; a binary request yields nullptr.
    EXPECT_EQ(CFPropertyListCreateData(nullptr, CFSTR("x"), kCFPropertyListBinaryFormat_v1_0, 0, nullptr), nullptr);
}

TEST(CFPropertyList, MutabilityFollowsTheOption)
{
    std::string const text = "<plist><dict><key>k</key><string>v</string></dict></plist>";
    // An immutable result: the write through a cast below leaves it at one entry.
    CFPtr<CFPropertyListRef> fixed = readPlist(text, kCFPropertyListImmutable);
    CFDictionarySetValue(static_cast<CFMutableDictionaryRef>(const_cast<void*>(fixed.get())), CFSTR("x"), CFSTR("y"));
    EXPECT_EQ(CFDictionaryGetCount(static_cast<CFDictionaryRef>(fixed.get())), 1);

    CFPtr<CFPropertyListRef> containers = readPlist(text, kCFPropertyListMutableContainers);
    auto dictionary = static_cast<CFMutableDictionaryRef>(const_cast<void*>(containers.get()));
    CFDictionarySetValue(dictionary, CFSTR("x"), CFSTR("y"));
    EXPECT_EQ(CFDictionaryGetCount(dictionary), 2);
    auto leaf = static_cast<CFMutableStringRef>(const_cast<void*>(CFDictionaryGetValue(dictionary, CFSTR("k"))));
    CFStringAppend(leaf, CFSTR("!"));
    // Mutable containers still hold immutable leaves, so the append leaves "v" unchanged.
    EXPECT_EQ(utf8Of(leaf), "v");

    CFPtr<CFPropertyListRef> leaves = readPlist(text, kCFPropertyListMutableContainersAndLeaves);
    leaf = static_cast<CFMutableStringRef>(
        const_cast<void*>(CFDictionaryGetValue(static_cast<CFDictionaryRef>(leaves.get()), CFSTR("k"))));
    CFStringAppend(leaf, CFSTR("!"));
    // With leaves mutable too, the same append takes effect.
    EXPECT_EQ(utf8Of(leaf), "v!");
}

// External DTDs and entities must never be fetched: the files below are
// watched with inotify, and any open of them fails the test.
class CFPropertyListExternalReferences : public ::testing::Test
{
protected:
    // Writes the two files the document refers to, then watches each for opens and reads.
    void SetUp() override
    {
        std::ofstream(folder_ + "/secret.txt") << "SECRET";
        std::ofstream(folder_ + "/plist.dtd") << "<!ENTITY fromdtd \"FROM-DTD\">";
        // Non-blocking, so filesWereTouched returns at once when no event is queued instead of
        // waiting.
        watch_.reset(inotify_init1(IN_NONBLOCK));
        ASSERT_TRUE(watch_.valid());
        for (char const* name : {"/secret.txt", "/plist.dtd"})
            ASSERT_GE(inotify_add_watch(watch_.get(), (folder_ + name).c_str(), IN_OPEN | IN_ACCESS), 0);
    }

    // Any queued event means a watched file was opened or read.
    bool filesWereTouched() const
    {
        char events[4096];
        return read(watch_.get(), events, sizeof events) > 0;
    }

    // Builds a document whose DOCTYPE names the local DTD and declares an external entity for the
    // secret file and an internal one.
    std::string document(char const* body) const
    {
        return "<?xml version=\"1.0\"?>\n<!DOCTYPE plist SYSTEM \"file://" + folder_ +
               "/plist.dtd\" [\n"
               "<!ENTITY secret SYSTEM \"file://" +
               folder_ +
               "/secret.txt\">\n<!ENTITY inner \"INNER\">\n]>\n"
               "<plist version=\"1.0\">" +
               body + "</plist>";
    }

    // Declared before folder_, which is initialized from its path.
    zvtest::TempDir const dir_;
    std::string const folder_ = dir_.path();
    ZVScopedFd watch_;
};

TEST_F(CFPropertyListExternalReferences, DeclaredButUnusedEntitiesAndTheDTDAreLeftAlone)
{
    CFPtr<CFPropertyListRef> value = readPlist(document("<string>plain</string>"));
    EXPECT_TRUE(CFEqual(value.get(), CFSTR("plain")));
    // Declaring entities and naming a DTD without using them must read fine and open nothing.
    EXPECT_FALSE(filesWereTouched());
}

TEST_F(CFPropertyListExternalReferences, ReferencedEntitiesAreRefusedNotExpanded)
{
    // Internal and DTD-defined entities are refused too, not just the external one.
    for (char const* body : {"<string>a&secret;b</string>", "<dict><key>&secret;</key><true/></dict>",
                             "<string>&inner;</string>", "<string>&fromdtd;</string>", "<array>&secret;</array>"}) {
        std::string reason;
        EXPECT_EQ(readPlist(document(body), kCFPropertyListImmutable, &reason), nullptr) << body;
        // The secret file's text must not leak into the failure reason.
        EXPECT_EQ(reason.find("SECRET"), std::string::npos);
        EXPECT_NE(reason.find("entity"), std::string::npos) << body << " -> " << reason;
    }
    EXPECT_FALSE(filesWereTouched());
}

TEST_F(CFPropertyListExternalReferences, TheUsualPublicDoctypeIsReadWithoutFetchingIt)
{
    // The standard header names a remote DTD; reading must still succeed.
    CFPtr<CFPropertyListRef> value = readPlist(kHeader + "<integer>5</integer>\n</plist>\n");
    SInt32 number = 0;
    ASSERT_NE(value, nullptr);
    CFNumberGetValue(static_cast<CFNumberRef>(value.get()), kCFNumberSInt32Type, &number);
    EXPECT_EQ(number, 5);
}
