/*
 * Tests the core object layer: reference counting for library types and for an externally
 * registered type, dictionaries with standard, case-insensitive and null callbacks, equality and
 * hashing across types, arrays, numbers, data, dates, errors, text descriptions, and use from many
 * threads. The helpers build case-insensitive key callbacks and 64-bit numbers, and ForeignKey
 * registers its own type ID through ZVCFObject and records when its destructor runs. Most objects
 * sit in CFPtr holders, and several tests read retain counts directly to show when containers
 * retain and release.
 */
#include "CFTestSupport.h"
#include "CapturedStream.h"
#include "ZVCFObject.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A key callback set that treats keys differing only in case as one key,
// as the Mac client layer builds it on top of the dictionary.
Boolean equalIgnoringCase(const void* a, const void* b)
{
    // Both arguments must be strings; folding case makes "Response" and "RESPONSE" compare equal.
    return CFStringCompare(static_cast<CFStringRef>(a), static_cast<CFStringRef>(b), kCFCompareCaseInsensitive) ==
           kCFCompareEqualTo;
}

// Hashes a lowercased copy, so keys that equalIgnoringCase treats as one key also share a hash;
// otherwise a lookup in another case could miss the stored entry.
CFHashCode hashIgnoringCase(const void* key)
{
    CFPtr<CFMutableStringRef> lowered(CFStringCreateMutableCopy(nullptr, 0, static_cast<CFStringRef>(key)));
    // A null locale lowercases without locale-specific rules.
    CFStringLowercase(lowered.get(), nullptr);
    return CFHash(lowered.get());
}

CFDictionaryKeyCallBacks caseInsensitiveKeys()
{
    // Starts from the standard key callbacks, so retain, release and description stay as they are
    // and only equal and hash change.
    CFDictionaryKeyCallBacks callBacks = kCFTypeDictionaryKeyCallBacks;
    callBacks.equal = equalIgnoringCase;
    callBacks.hash = hashIgnoringCase;
    return callBacks;
}

CFPtr<CFNumberRef> makeNumber(SInt64 value)
{
    // Stores value as a 64-bit integer.
    return CFPtr<CFNumberRef>(CFNumberCreate(nullptr, kCFNumberSInt64Type, &value));
}

// A type defined outside the library, as the other stand-ins define theirs.
struct ForeignKey final : ZVCFObject
{
    // Gets its type ID once during static initialization, and every ForeignKey shares it.
    static inline CFTypeID const kType = zvCFRegisterTypeID();
    // The referenced flag must outlive the object, because the destructor writes through it.
    explicit ForeignKey(bool& freed) : ZVCFObject(kType, false, false), freedFlag(freed) {}
    ~ForeignKey() override { freedFlag = true; }
    bool& freedFlag;
};

} // namespace

TEST(CFReferenceCounting, TypesDefinedElsewhereJoinTheSameLifecycle)
{
    bool freed = false;
    // The object ends through releases, not delete: its destructor runs when the last reference
    // goes.
    CFTypeRef const key = new ForeignKey(freed);
    EXPECT_EQ(CFGetTypeID(key), ForeignKey::kType);
    EXPECT_NE(ForeignKey::kType, CFStringGetTypeID());
    // zvCFCast returns the pointer for an object of the matching type ID and null for a string.
    EXPECT_EQ(zvCFCast<ForeignKey>(key), key);
    EXPECT_EQ(zvCFCast<ForeignKey>(CFSTR("not a key")), nullptr);
    // The description starts with the generic CFType prefix followed by the address.
    EXPECT_EQ(describe(key).rfind("<CFType 0x", 0), 0u);
    {
        CFPtr<CFMutableArrayRef> holder(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
        CFArrayAppendValue(holder.get(), key);
        // The array's retain keeps the object alive after the caller's reference is dropped.
        CFRelease(key);
        EXPECT_FALSE(freed);
        EXPECT_TRUE(CFArrayContainsValue(holder.get(), CFRangeMake(0, 1), key));
    }
    // Leaving the scope releases the array, which releases its element and runs the destructor.
    EXPECT_TRUE(freed);
}

TEST(CFDictionary, KeysDifferingOnlyInCaseAreOneKeyWithCaseInsensitiveCallBacks)
{
    CFDictionaryKeyCallBacks const keys = caseInsensitiveKeys();
    CFPtr<CFMutableDictionaryRef> dictionary(
        CFDictionaryCreateMutable(nullptr, 0, &keys, &kCFTypeDictionaryValueCallBacks));
    CFDictionarySetValue(dictionary.get(), CFSTR("Response"), CFSTR("first"));
    // The accented key checks that case folding is not limited to ASCII.
    CFDictionarySetValue(dictionary.get(), CFSTR("\u00C9T\u00C9"), CFSTR("summer"));

    EXPECT_EQ(utf8Of(static_cast<CFStringRef>(CFDictionaryGetValue(dictionary.get(), CFSTR("RESPONSE")))), "first");
    EXPECT_TRUE(CFDictionaryContainsKey(dictionary.get(), CFSTR("\u00E9t\u00E9")));

    // SetValue with a key that differs only in case replaces the value, while AddValue leaves an
    // existing key alone, so the count stays 2.
    CFDictionarySetValue(dictionary.get(), CFSTR("response"), CFSTR("second"));
    CFDictionaryAddValue(dictionary.get(), CFSTR("rEsPoNsE"), CFSTR("ignored"));
    EXPECT_EQ(CFDictionaryGetCount(dictionary.get()), 2);
    EXPECT_EQ(utf8Of(static_cast<CFStringRef>(CFDictionaryGetValue(dictionary.get(), CFSTR("Response")))), "second");
    // The first spelling of the key is the one kept.
    const void* storedKeys[2];
    CFDictionaryGetKeysAndValues(dictionary.get(), storedKeys, nullptr);
    EXPECT_TRUE(CFEqual(storedKeys[0], CFSTR("Response")) || CFEqual(storedKeys[1], CFSTR("Response")));

    // A copy keeps the callbacks.
    CFPtr<CFDictionaryRef> copy(CFDictionaryCreateCopy(nullptr, dictionary.get()));
    // The copy still matches keys case-insensitively.
    EXPECT_TRUE(CFDictionaryContainsKey(copy.get(), CFSTR("RESPONSE")));
    // Removing from the original does not reach the copy.
    CFDictionaryRemoveValue(dictionary.get(), CFSTR("RESPONSE"));
    EXPECT_EQ(CFDictionaryGetCount(dictionary.get()), 1);
    EXPECT_TRUE(CFDictionaryContainsKey(copy.get(), CFSTR("response")));
}

TEST(CFDictionary, StandardCallBacksCompareByContentAndReplaceOnlyWhatIsAsked)
{
    CFPtr<CFMutableDictionaryRef> dictionary(
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    CFPtr<CFStringRef> key = makeString("Command");
    CFDictionarySetValue(dictionary.get(), key.get(), CFSTR("Command_Login"));
    // Standard callbacks compare through CFEqual, which is case-sensitive for strings; a different
    // object with the same text still finds the key.
    EXPECT_FALSE(CFDictionaryContainsKey(dictionary.get(), CFSTR("command")));
    EXPECT_TRUE(CFDictionaryContainsKey(dictionary.get(), CFSTR("Command")));

    // AddValue does not replace an existing key.
    CFDictionaryAddValue(dictionary.get(), CFSTR("Command"), CFSTR("not added"));
    EXPECT_EQ(CFDictionaryGetCount(dictionary.get()), 1);
    EXPECT_EQ(utf8Of(static_cast<CFStringRef>(CFDictionaryGetValue(dictionary.get(), CFSTR("Command")))),
              "Command_Login");

    CFPtr<CFMutableDictionaryRef> other(CFDictionaryCreateMutableCopy(nullptr, 0, dictionary.get()));
    // Dictionaries are equal when their keys and values are equal, so adding a key makes them
    // differ.
    EXPECT_TRUE(CFEqual(dictionary.get(), other.get()));
    CFDictionarySetValue(other.get(), CFSTR("Version"), CFSTR("2"));
    EXPECT_FALSE(CFEqual(dictionary.get(), other.get()));
}

TEST(CFDictionary, RawPointerCallBacksNeitherRetainNorCompareByContent)
{
    static int first = 1;
    static int second = 2;
    // Null callbacks store raw pointers: nothing is retained, and keys match only by address.
    CFPtr<CFMutableDictionaryRef> dictionary(CFDictionaryCreateMutable(nullptr, 0, nullptr, nullptr));
    CFDictionarySetValue(dictionary.get(), &first, &second);
    EXPECT_EQ(CFDictionaryGetValue(dictionary.get(), &first), &second);
    // &second is stored only as a value, so it is not a key.
    EXPECT_EQ(CFDictionaryGetValue(dictionary.get(), &second), nullptr);
}

TEST(CFReferenceCounting, ContainersRetainWhatTheyHoldAndReleaseItWhenDone)
{
    CFPtr<CFStringRef> value = makeString("value");
    CFPtr<CFStringRef> key = makeString("key");
    // A fresh string has a count of 1, held by the CFPtr.
    EXPECT_EQ(CFGetRetainCount(value.get()), 1);

    CFPtr<CFMutableArrayRef> array(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
    CFArrayAppendValue(array.get(), value.get());
    CFArrayAppendValue(array.get(), value.get());
    // Appending the same object twice retains it twice: 1 + 2 = 3.
    EXPECT_EQ(CFGetRetainCount(value.get()), 3);
    CFArrayRemoveValueAtIndex(array.get(), 0);
    EXPECT_EQ(CFGetRetainCount(value.get()), 2);
    // Replacing the remaining slot releases value, back to the single reference held here.
    CFArraySetValueAtIndex(array.get(), 0, CFSTR("other"));
    EXPECT_EQ(CFGetRetainCount(value.get()), 1);

    CFPtr<CFMutableDictionaryRef> dictionary(
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    CFDictionarySetValue(dictionary.get(), key.get(), value.get());
    // The dictionary retains both key and value.
    EXPECT_EQ(CFGetRetainCount(key.get()), 2);
    EXPECT_EQ(CFGetRetainCount(value.get()), 2);
    // Setting an existing key keeps the stored key and releases the old value, so key stays at 2
    // and value drops to 1.
    CFDictionarySetValue(dictionary.get(), key.get(), CFSTR("replacement"));
    EXPECT_EQ(CFGetRetainCount(value.get()), 1);
    EXPECT_EQ(CFGetRetainCount(key.get()), 2);
    CFDictionarySetValue(dictionary.get(), CFSTR("nested"), array.get());
    EXPECT_EQ(CFGetRetainCount(array.get()), 2);
    // Freeing the dictionary releases every key and value it held.
    dictionary.reset();
    EXPECT_EQ(CFGetRetainCount(key.get()), 1);
    EXPECT_EQ(CFGetRetainCount(array.get()), 1);
}

TEST(CFReferenceCounting, ConstantsAreSharedAndNeverFreed)
{
    CFStringRef const constant = CFSTR("Version");
    EXPECT_EQ(constant, CFSTR("Version"));
    // Constants report LONG_MAX and ignore release, so extra releases leave them usable.
    EXPECT_EQ(CFGetRetainCount(constant), LONG_MAX);
    CFRelease(constant);
    CFRelease(constant);
    EXPECT_EQ(utf8Of(constant), "Version");
    EXPECT_EQ(CFGetRetainCount(kCFBooleanTrue), LONG_MAX);
    CFRelease(kCFBooleanTrue);
    EXPECT_TRUE(CFBooleanGetValue(kCFBooleanTrue));
    // Release accepts nullptr, and retain returns it unchanged.
    CFRelease(nullptr);
    EXPECT_EQ(CFRetain(nullptr), nullptr);
}

TEST(CFReferenceCounting, RetainAndReleaseFromManyThreadsKeepTheCount)
{
    // Eight threads each do 20000 retain-release pairs; the count must come back to exactly 1,
    // which a count with unsynchronized updates could miss.
    CFPtr<CFStringRef> shared = makeString("shared");
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 8; ++thread)
        threads.emplace_back([&] {
            for (int round = 0; round < 20000; ++round) {
                CFRetain(shared.get());
                CFRelease(shared.get());
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(CFGetRetainCount(shared.get()), 1);
}

TEST(CFEquality, TypesValuesAndHashesAgree)
{
    CFPtr<CFStringRef> a = makeString("text");
    CFPtr<CFMutableStringRef> b(CFStringCreateMutableCopy(nullptr, 0, a.get()));
    EXPECT_TRUE(CFEqual(a.get(), b.get()));
    // Equal objects must hash alike; a mutable copy with the same text equals the immutable
    // original.
    EXPECT_EQ(CFHash(a.get()), CFHash(b.get()));
    CFStringAppend(b.get(), CFSTR("!"));
    EXPECT_FALSE(CFEqual(a.get(), b.get()));

    double const three = 3.0;
    CFPtr<CFNumberRef> integer = makeNumber(3);
    CFPtr<CFNumberRef> real(CFNumberCreate(nullptr, kCFNumberDoubleType, &three));
    // Numbers compare by value across integer and floating storage, so 3 and 3.0 are equal and
    // hash alike, while true is not equal to 3.
    EXPECT_TRUE(CFEqual(integer.get(), real.get()));
    EXPECT_EQ(CFHash(integer.get()), CFHash(real.get()));
    EXPECT_FALSE(CFEqual(integer.get(), kCFBooleanTrue));
    // Comparing with nullptr gives false.
    EXPECT_FALSE(CFEqual(a.get(), nullptr));
    EXPECT_EQ(CFGetTypeID(a.get()), CFStringGetTypeID());
    EXPECT_EQ(CFGetTypeID(integer.get()), CFNumberGetTypeID());
    EXPECT_NE(CFStringGetTypeID(), CFDictionaryGetTypeID());
}

TEST(CFArray, OrderSearchAndSort)
{
    CFPtr<CFMutableArrayRef> array(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
    for (char const* name : {"delta", "Alpha", "charlie", "bravo"}) {
        CFPtr<CFStringRef> const text = makeString(name);
        CFArrayAppendValue(array.get(), text.get());
    }
    CFIndex const count = CFArrayGetCount(array.get());
    // Index 2, because charlie was appended third.
    EXPECT_EQ(CFArrayGetFirstIndexOfValue(array.get(), CFRangeMake(0, count), CFSTR("charlie")), 2);
    // The range 0 to 2 covers only delta and Alpha.
    EXPECT_FALSE(CFArrayContainsValue(array.get(), CFRangeMake(0, 2), CFSTR("charlie")));
    // Index 4 is one past the last of the four elements and gives nullptr.
    EXPECT_EQ(CFArrayGetValueAtIndex(array.get(), 4), nullptr);

    // A case-insensitive sort puts Alpha among the lowercase names in plain alphabetical order.
    CFArraySortValues(
        array.get(), CFRangeMake(0, count),
        [](const void* x, const void* y, void*) {
            return CFStringCompare(static_cast<CFStringRef>(x), static_cast<CFStringRef>(y), kCFCompareCaseInsensitive);
        },
        nullptr);
    // Elements print one per line with a four-space indent, unquoted.
    EXPECT_EQ(describe(array.get()), "(\n    Alpha,\n    bravo,\n    charlie,\n    delta\n)");

    CFArrayRemoveAllValues(array.get());
    EXPECT_EQ(CFArrayGetCount(array.get()), 0);
}

TEST(CFNumber, ConversionsReportLoss)
{
    // 5000000000 exceeds INT32_MAX, 2147483647.
    SInt64 const big = 5000000000;
    CFPtr<CFNumberRef> number(CFNumberCreate(nullptr, kCFNumberSInt64Type, &big));
    SInt32 narrow = 0;
    // A lossy conversion returns false but still stores a clamped value, here INT32_MAX.
    EXPECT_FALSE(CFNumberGetValue(number.get(), kCFNumberSInt32Type, &narrow));
    EXPECT_EQ(narrow, INT32_MAX);
    SInt64 wide = 0;
    EXPECT_TRUE(CFNumberGetValue(number.get(), kCFNumberSInt64Type, &wide));
    EXPECT_EQ(wide, big);
    double real = 0;
    // 5e9 is exact as a double, so the conversion reports no loss.
    EXPECT_TRUE(CFNumberGetValue(number.get(), kCFNumberDoubleType, &real));
    EXPECT_EQ(real, 5e9);

    double const fraction = -2.75;
    CFPtr<CFNumberRef> floating(CFNumberCreate(nullptr, kCFNumberFloat64Type, &fraction));
    // -2.75 truncates toward zero to -2, and the conversion reports the loss.
    EXPECT_FALSE(CFNumberGetValue(floating.get(), kCFNumberSInt32Type, &narrow));
    EXPECT_EQ(narrow, -2);
    float single = 0;
    // -2.75 is exact in a float, so this conversion is lossless.
    EXPECT_TRUE(CFNumberGetValue(floating.get(), kCFNumberFloat32Type, &single));
    EXPECT_EQ(single, -2.75f);
    // A null value pointer gives no number.
    EXPECT_EQ(CFNumberCreate(nullptr, kCFNumberSInt32Type, nullptr), nullptr);
}

TEST(CFDataAndDate, HoldTheirValues)
{
    CFPtr<CFMutableDataRef> data(CFDataCreateMutable(nullptr, 0));
    // Empty data has no byte storage yet, so the pointer is null.
    EXPECT_EQ(CFDataGetBytePtr(data.get()), nullptr);
    UInt8 const bytes[] = {0, 1, 2, 0xFF, 0x10};
    CFDataAppendBytes(data.get(), bytes, 5);
    // Growing the length fills the new sixth byte with zero.
    CFDataSetLength(data.get(), 6);
    EXPECT_EQ(CFDataGetLength(data.get()), 6);
    EXPECT_EQ(CFDataGetMutableBytePtr(data.get())[5], 0);
    UInt8 middle[2] = {};
    // The range starting at 2 with length 2 copies the bytes 2 and 0xFF.
    CFDataGetBytes(data.get(), CFRangeMake(2, 2), middle);
    EXPECT_EQ(middle[1], 0xFF);
    // Bytes print in hex, four to a group with a space between groups.
    EXPECT_EQ(describe(data.get()), "<000102ff 1000>");

    CFPtr<CFDateRef> epoch(CFDateCreate(nullptr, 0));
    // 366 days plus 3661.75 seconds after the 2001 reference date: 2001 has 365 days, so this is 2
    // January 2002 at 01:01:01, and the fraction does not appear in the description.
    CFPtr<CFDateRef> later(CFDateCreate(nullptr, 86400 * 366 + 3661.75));
    EXPECT_EQ(describe(epoch.get()), "2001-01-01 00:00:00 +0000");
    EXPECT_EQ(describe(later.get()), "2002-01-02 01:01:01 +0000");
    // Absolute time counts from 2001; adding the interval since 1970 gives Unix time, which must
    // be within 2 seconds of time().
    EXPECT_NEAR(CFAbsoluteTimeGetCurrent() + kCFAbsoluteTimeIntervalSince1970, static_cast<double>(time(nullptr)), 2);
}

// Borrowed bytes are read where they lie; a copy of immutable data is the
// same object, of mutable data a snapshot that later changes do not reach.
TEST(CFDataAndDate, BorrowedBytesAndCopiesFollowMutability)
{
    UInt8 bytes[] = {'a', 'b', 'c'};
    // kCFAllocatorNull as the deallocator means the data object does not free the bytes, so the
    // caller's array must outlive it.
    CFPtr<CFDataRef> const borrowed(CFDataCreateWithBytesNoCopy(nullptr, bytes, 3, kCFAllocatorNull));
    ASSERT_NE(borrowed, nullptr);
    // The pointer is the caller's array itself, not a copy.
    EXPECT_EQ(CFDataGetBytePtr(borrowed.get()), bytes);
    EXPECT_EQ(CFDataGetLength(borrowed.get()), 3);
    CFPtr<CFDataRef> const owned(CFDataCreate(nullptr, bytes, 3));
    EXPECT_TRUE(CFEqual(borrowed.get(), owned.get()));
    EXPECT_EQ(CFHash(borrowed.get()), CFHash(owned.get()));
    EXPECT_EQ(describe(borrowed.get()), "<616263>");
    // With kCFAllocatorDefault as the deallocator, the create returns null here.
    EXPECT_EQ(CFDataCreateWithBytesNoCopy(nullptr, bytes, 3, kCFAllocatorDefault), nullptr);

    CFPtr<CFDataRef> const sameObject(CFDataCreateCopy(nullptr, borrowed.get()));
    EXPECT_EQ(sameObject.get(), borrowed.get());
    CFPtr<CFMutableDataRef> const growing(CFDataCreateMutable(nullptr, 0));
    CFDataAppendBytes(growing.get(), bytes, 3);
    CFPtr<CFDataRef> const snapshot(CFDataCreateCopy(nullptr, growing.get()));
    CFDataAppendBytes(growing.get(), bytes, 1);
    // The snapshot keeps its 3 bytes after the original grows to 4.
    EXPECT_EQ(CFDataGetLength(snapshot.get()), 3);
    EXPECT_EQ(CFDataGetLength(growing.get()), 4);
}

TEST(CFError, DescribesItselfFromItsDetailsOrItsDomainAndCode)
{
    CFPtr<CFErrorRef> bare(CFErrorCreate(nullptr, kCFErrorDomainPOSIX, 2, nullptr));
    // With no user info, the description is built from the domain name and the code.
    EXPECT_EQ(CFErrorGetCode(bare.get()), 2);
    CFPtr<CFStringRef> text(CFErrorCopyDescription(bare.get()));
    EXPECT_EQ(utf8Of(text.get()), "The operation couldn't be completed. (NSPOSIXErrorDomain error 2.)");

    const void* keys[] = {kCFErrorDescriptionKey};
    const void* values[] = {CFSTR("disk full")};
    CFPtr<CFDictionaryRef> info(
        CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    // A description in the user info replaces the generic text, and the debug form quotes it after
    // the domain and code.
    CFPtr<CFErrorRef> detailed(CFErrorCreate(nullptr, kCFErrorDomainOSStatus, -34, info.get()));
    text.reset(CFErrorCopyDescription(detailed.get()));
    EXPECT_EQ(utf8Of(text.get()), "disk full");
    EXPECT_EQ(describe(detailed.get()), "Error Domain=NSOSStatusErrorDomain Code=-34 \"disk full\"");
}

TEST(CFDescription, CollectionsDescribeNestedValuesSortedAndQuoted)
{
    CFPtr<CFMutableDictionaryRef> dictionary(
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    CFPtr<CFMutableArrayRef> array(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
    CFArrayAppendValue(array.get(), kCFBooleanTrue);
    CFArrayAppendValue(array.get(), CFSTR("say \"hi\""));
    CFPtr<CFNumberRef> one = makeNumber(1);
    CFDictionarySetValue(dictionary.get(), CFSTR("b"), CFSTR("x y"));
    CFDictionarySetValue(dictionary.get(), CFSTR("a"), one.get());
    CFDictionarySetValue(dictionary.get(), CFSTR("c"), array.get());
    CFDictionarySetValue(dictionary.get(), CFSTR("d"), CFSTR(""));
    // Keys print sorted and entries end in semicolons. Nested containers indent four more spaces.
    // Strings with a space or a quote, and the empty string, are quoted with inner quotes escaped,
    // while true and 1 print bare.
    EXPECT_EQ(describe(dictionary.get()),
              "{\n    a = 1;\n    b = \"x y\";\n    c = (\n        true,\n        \"say \\\"hi\\\"\"\n    );\n"
              "    d = \"\";\n}");
    std::string shown;
    {
        // CFShow writes to standard error, captured here so it can be compared with the
        // description plus a newline.
        zvtest::CapturedStream const stderrCapture(STDERR_FILENO);
        CFShow(dictionary.get());
        shown = stderrCapture.text();
    }
    EXPECT_EQ(shown, describe(dictionary.get()) + "\n");
    // nullptr describes as (null), and a plain string describes as its text without quotes.
    EXPECT_EQ(describe(nullptr), "(null)");
    EXPECT_EQ(describe(CFSTR("plain text")), "plain text");
}

TEST(CFThreads, SharedImmutableObjectsServeManyThreads)
{
    CFPtr<CFMutableDictionaryRef> shared(
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    // Non-ASCII text that each thread must convert to MacRoman successfully.
    CFPtr<CFStringRef> const text = makeString("Gr\xC3\xBC\xC3\x9F"
                                               "e & <caf\xC3\xA9>");
    CFDictionarySetValue(shared.get(), CFSTR("Document"), text.get());
    // The threads read only this immutable copy and the strings, never the mutable dictionary.
    CFPtr<CFDictionaryRef> const frame(CFDictionaryCreateCopy(nullptr, shared.get()));
    CFPtr<CFStringRef> const fresh = makeString("hashed by every thread at once");
    std::vector<std::thread> threads;
    // One failure counter per thread, so no two threads write the same element.
    std::vector<int> failures(6, 0);
    for (std::size_t thread = 0; thread < failures.size(); ++thread)
        threads.emplace_back([&, thread] {
            for (int round = 0; round < 200; ++round) {
                // Each round does an XML property-list round trip, a %@ format of the shared
                // dictionary, a MacRoman conversion, and a hash, all on objects the six threads
                // share.
                CFPtr<CFDataRef> const data(
                    CFPropertyListCreateData(nullptr, frame.get(), kCFPropertyListXMLFormat_v1_0, 0, nullptr));
                CFPtr<CFPropertyListRef> const back(
                    CFPropertyListCreateWithData(nullptr, data.get(), 0, nullptr, nullptr));
                CFPtr<CFStringRef> const line(
                    CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%@ %s"), frame.get(), "x"));
                char roman[64];
                bool const ok = CFEqual(back.get(), frame.get()) && CFStringGetLength(line.get()) > 0 &&
                                CFStringGetCString(text.get(), roman, sizeof roman, kCFStringEncodingMacRoman) &&
                                CFHash(fresh.get()) == CFHash(CFSTR("hashed by every thread at once"));
                failures[thread] += ok ? 0 : 1;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures, std::vector<int>(6, 0));
}
