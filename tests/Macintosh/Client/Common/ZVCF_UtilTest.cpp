/*
 * Tests the ZVCF_Util helpers that follow a dot-separated key path through nested CF dictionaries
 * and return a typed value, together with the helpers that copy numbered items, replace text and
 * swap retained references. DictionaryBuilder owns every dictionary a test makes, so the raw
 * pointers it hands out stay valid for the whole test. SetUp builds one tree, Server holding Name
 * and Options, with Options holding text values and an empty array. The getter tests read that
 * tree through answers(), while the other tests add their own keys.
 */
#include "ZVCF_Util.h"
#include "MacUtilTestSupport.h"
#include "zvCFDictionaryZV.h"
#include "zvCFRef.h"

namespace {

using zvtest::newString;

// Builds nested dictionaries for the tests; owns what it makes.
class DictionaryBuilder
{
public:
    DictionaryBuilder() : m_root(newDictionary()) {}

    CFMutableDictionaryRef root() const { return m_root; }
    // zvCFAssume takes over the +1 reference from the create call, so m_made holds the only
    // ownership and the returned pointer is borrowed.
    CFMutableDictionaryRef newDictionary()
    {
        m_made.push_back(zvCFRef(zvCFAssume, CFDictionaryCreateMutableZV(nullptr, 0)));
        return m_made.back().get();
    }
    void set(CFMutableDictionaryRef dict, char const* key, CFTypeRef value)
    {
        // The key string is released when this returns; the dictionary keeps its own reference.
        zvCFRef const keyString(zvCFAssume, newString(key));
        CFDictionarySetValue(dict, keyString.get(), value);
    }
    void setText(CFMutableDictionaryRef dict, char const* key, char const* text)
    {
        zvCFRef const value(zvCFAssume, newString(text));
        set(dict, key, value.get());
    }

private:
    std::vector<zvCFRef<CFMutableDictionaryRef>> m_made; // before m_root, which the constructor adds to it
    CFMutableDictionaryRef m_root;
};

class ZVCF_UtilTest : public zvtest::MacTraceTest
{
protected:
    // Every getter's answer for one path, as text.
    std::string answers(char const* path) const
    {
        // The path string is released at the end of the call; every getter below gets false for
        // retain, so no result needs releasing.
        zvCFRef keyPath(zvCFAssume, newString(path));
        auto const p = keyPath.get();
        CFDictionaryRef const root = builder.root();
        // Each letter marks which typed getter found a value at the path. When no string is there,
        // getInt gives 999999 while the other number getters give 0 or false.
        return std::string(ZVCF_Util::getString(root, p, false) ? "S" : "-") +
               (ZVCF_Util::getDictionary(root, p, false) ? "D" : "-") +
               (ZVCF_Util::getArray(root, p, false) ? "A" : "-") +
               " int=" + std::to_string(ZVCF_Util::getInt(root, p)) +
               " bool=" + (ZVCF_Util::getBool(root, p) ? "1" : "0") +
               " uint=" + std::to_string(ZVCF_Util::getUInt(root, p)) +
               " double=" + std::to_string(ZVCF_Util::getDouble(root, p));
    }

    void SetUp() override
    {
        MacTraceTest::SetUp();
        CFMutableDictionaryRef const server = builder.newDictionary();
        CFMutableDictionaryRef const options = builder.newDictionary();
        builder.set(builder.root(), "Server", server);
        builder.set(server, "Options", options);
        builder.setText(server, "Name", "print01");
        // Options gets values that parse fully ("2938"), that parse only as a double ("0.75"),
        // that equal zero ("0") and that have trailing text ("12ab").
        builder.setText(options, "Port", "2938");
        builder.setText(options, "Ratio", "0.75");
        builder.setText(options, "Zero", "0");
        builder.setText(options, "Count", "12ab");
        zvCFRef const list(zvCFAssume, CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
        builder.set(options, "List", list.get());
    }

    DictionaryBuilder builder;
};

TEST_F(ZVCF_UtilTest, EachGetterReadsItsTypeAlongTheKeyPath)
{
    EXPECT_EQ(answers("Server.Options.Port"), "S-- int=2938 bool=1 uint=2938 double=2938.000000");
    // Keys match whatever their case. "0.75" reads as 0 for the integer getters and 0.75 only as a
    // double.
    EXPECT_EQ(answers("server.OPTIONS.ratio"), "S-- int=0 bool=0 uint=0 double=0.750000");
    // A stored "0" reads as int 0, which tells it apart from a missing value's 999999.
    EXPECT_EQ(answers("Server.Options.Zero"), "S-- int=0 bool=0 uint=0 double=0.000000");
    // A path that ends on a dictionary gives only the dictionary getter a result.
    EXPECT_EQ(answers("Server.Options"), "-D- int=999999 bool=0 uint=0 double=0.000000");
    EXPECT_EQ(answers("Server.Options.List"), "--A int=999999 bool=0 uint=0 double=0.000000");
    // A middle key that holds a string, a missing key, an empty step.
    EXPECT_EQ(answers("Server.Name.Port"), "--- int=999999 bool=0 uint=0 double=0.000000");
    EXPECT_EQ(answers("Server.Missing"), "--- int=999999 bool=0 uint=0 double=0.000000");
    // An empty step between two dots matches no key.
    EXPECT_EQ(answers("Server..Port"), "--- int=999999 bool=0 uint=0 double=0.000000");

    zvCFRef path(zvCFAssume, newString("Server.Name"));
    // Without a dictionary or without a path the lookup gives nothing, without failing.
    EXPECT_EQ(ZVCF_Util::getFromPath(nullptr, path.get()), nullptr);
    EXPECT_EQ(ZVCF_Util::getFromPath(builder.root(), nullptr), nullptr);
}

TEST_F(ZVCF_UtilTest, RetainedResultsBelongToTheCaller)
{
    zvCFRef path(zvCFAssume, newString("Server.Name"));
    auto const p = path.get();
    // With retain false the caller only borrows the value the dictionary holds.
    CFStringRef const borrowed = ZVCF_Util::getString(builder.root(), p, false);
    CFIndex const held = CFGetRetainCount(borrowed);
    // With retain true the same object comes back with one more retain, which the caller owns and
    // the zvCFRef releases.
    zvCFRef const retained(zvCFAssume, ZVCF_Util::getString(builder.root(), p, true));
    EXPECT_EQ(retained.get(), borrowed);
    EXPECT_EQ(CFGetRetainCount(borrowed), held + 1);
}

TEST_F(ZVCF_UtilTest, GetUIntLogsTextAfterTheNumberAndStillReturnsIt)
{
    zvCFRef path(zvCFAssume, newString("Server.Options.Count"));
    // Parsing stops at the first non-digit: "12ab" gives 12, and a trace shows the rest, "ab".
    EXPECT_EQ(ZVCF_Util::getUInt(builder.root(), path.get()), 12U);
    EXPECT_TRUE(traced("Can't convert string to UInt32. retStr='12ab' szStr='12ab' szEndPtr='ab'."));

    builder.setText(builder.root(), "Big", "4294967297"); // 2^32 + 1: the low 32 bits
    zvCFRef big(zvCFAssume, newString("Big"));
    EXPECT_EQ(ZVCF_Util::getUInt(builder.root(), big.get()), 1U);
}

TEST_F(ZVCF_UtilTest, CopyArrayFromDictStopsAtTheFirstGap)
{
    CFMutableDictionaryRef const items = builder.newDictionary();
    builder.set(builder.root(), "Items", items);
    // item3 is left missing so the list has a gap before item4.
    for (char const* key : {"item0", "item1", "item2", "item4"})
        builder.set(items, key, builder.newDictionary());
    // other1 is text, not a dictionary, and other2 after it is a dictionary.
    builder.setText(items, "other1", "not a dictionary");
    builder.set(items, "other2", builder.newDictionary());

    zvCFRef path(zvCFAssume, newString("Items"));
    zvCFRef item(zvCFAssume, newString("item"));
    zvCFRef other(zvCFAssume, newString("other"));
    auto const p = path.get();
    // The arguments are path, name prefix, a limit and the first index. From index 1, item1 and
    // item2 are taken, and the missing item3 ends the list before the limit is reached.
    zvCFRef fromOne(zvCFAssume, ZVCF_Util::copyArrayFromDict(builder.root(), p, item.get(), 4, 1));
    ASSERT_NE(fromOne.get(), nullptr);
    EXPECT_EQ(CFArrayGetCount(fromOne.get()), 2); // item1, item2; item3 is missing
    // A large limit still stops at the first gap: item0 to item2 give 3, and item4 is never
    // reached.
    zvCFRef all(zvCFAssume, ZVCF_Util::copyArrayFromDict(builder.root(), p, item.get(), 99999, 0));
    EXPECT_EQ(CFArrayGetCount(all.get()), 3);
    zvCFRef others(zvCFAssume, ZVCF_Util::copyArrayFromDict(builder.root(), p, other.get(), 5, 1));
    EXPECT_EQ(CFArrayGetCount(others.get()), 0); // a string ends the list
    zvCFRef notDict(zvCFAssume, newString("Server.Name"));
    // A path that does not lead to a dictionary gives no array at all, not an empty one.
    EXPECT_EQ(ZVCF_Util::copyArrayFromDict(builder.root(), notDict.get(), item.get(), 4, 0), nullptr);
}

TEST(ZVCF_Util, StringFindAndReplaceAllReplacesEveryOccurrence)
{
    zvCFRef text(zvCFAssume, CFStringCreateMutableCopy(nullptr, 0, CFSTR("a%1b%1%1c")));
    auto const mutableText = text.get();
    EXPECT_TRUE(ZVCF_Util::stringFindAndReplaceAll(mutableText, CFSTR("%1"), CFSTR("<long>")));
    EXPECT_EQ(CFStringCompare(mutableText, CFSTR("a<long>b<long><long>c"), 0), kCFCompareEqualTo);
    // False means nothing was found, and the text stays as it was.
    EXPECT_FALSE(ZVCF_Util::stringFindAndReplaceAll(mutableText, CFSTR("%1"), CFSTR("x")));
    EXPECT_EQ(CFStringCompare(mutableText, CFSTR("a<long>b<long><long>c"), 0), kCFCompareEqualTo);

    // Occurrences are taken left to right without overlapping.
    zvCFRef runs(zvCFAssume, CFStringCreateMutableCopy(nullptr, 0, CFSTR("aaaaa")));
    auto const mutableRuns = runs.get();
    // "aaaaa": the first "aa" is replaced, the search goes on after it, the second "aa" is
    // replaced, and the last single "a" stays, giving "bba".
    EXPECT_TRUE(ZVCF_Util::stringFindAndReplaceAll(mutableRuns, CFSTR("aa"), CFSTR("b")));
    EXPECT_EQ(CFStringCompare(mutableRuns, CFSTR("bba"), 0), kCFCompareEqualTo);
}

TEST(ZVCF_Util, SetAccessorSwapsRetainedReferencesOnlyOnChange)
{
    zvCFRef const firstOwner(zvCFAssume, zvtest::newString("first"));
    zvCFRef const secondOwner(zvCFAssume, zvtest::newString("second"));
    CFStringRef const first = firstOwner.get();
    CFStringRef const second = secondOwner.get();
    zvCFRef<CFStringRef> slot;
    // The owner holds one reference and the slot adds a second, so the count goes from 1 to 2.
    EXPECT_TRUE(ZVCF_Util::setAccessor(slot, first));
    EXPECT_EQ(slot.get(), first);
    EXPECT_EQ(CFGetRetainCount(first), 2);
    // Setting the value the slot already holds returns false and changes no count.
    EXPECT_FALSE(ZVCF_Util::setAccessor(slot, first));
    EXPECT_EQ(CFGetRetainCount(first), 2);
    // A change retains the new value and releases the old one, so first drops back to 1 and second
    // rises to 2.
    EXPECT_TRUE(ZVCF_Util::setAccessor(slot, second));
    EXPECT_EQ(CFGetRetainCount(first), 1);
    EXPECT_EQ(CFGetRetainCount(second), 2);
    EXPECT_TRUE(ZVCF_Util::setAccessor(slot, static_cast<CFStringRef>(nullptr)));
    EXPECT_FALSE(slot);
    EXPECT_EQ(CFGetRetainCount(second), 1);

    zvCFRef<CFMutableArrayRef> array;
    zvCFRef const made(zvCFAssume, CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
    EXPECT_TRUE(ZVCF_Util::setAccessor(array, made.get()));
    EXPECT_EQ(CFGetRetainCount(made.get()), 2);
    zvCFRef<CFDictionaryRef> dict;
    // Setting null into a slot that is already empty is no change, so the result is false.
    EXPECT_FALSE(ZVCF_Util::setAccessor(dict, static_cast<CFDictionaryRef>(nullptr)));
}

} // namespace
