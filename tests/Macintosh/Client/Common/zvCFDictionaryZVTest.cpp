#include "MacUtilTestSupport.h"
#include "zvCCFAutoRef.h"
#include "zvCFDictionaryZV.h"

#include <cstdint>
#include <thread>
#include <vector>

namespace {

using zvtest::newString;

TEST(CFDictionaryCreateMutableZV, KeysThatDifferOnlyInCaseAreOneKey)
{
    zvCCFAutoRef dictionary(CFDictionaryCreateMutableZV(nullptr, 0));
    auto const dict = static_cast<CFMutableDictionaryRef>(const_cast<void*>(dictionary.zvGet()));
    // ASCII, accented (Mac Roman holds it, the C library's tolower would
    // not lower it) and Cyrillic (Mac Roman cannot hold it).
    struct
    {
        char const* stored;
        char const* asked;
    } const pairs[] = {
        {"Server", "SERVER"},
        {"\xc3\x89tat", "\xc3\xa9TAT"},
        {"\xd0\x94\xd0\xbe\xd0\xbc", "\xd0\xb4\xd0\x9e\xd0\x9c"},
    };
    for (auto const& pair : pairs) {
        zvCCFAutoRef stored(newString(pair.stored));
        zvCCFAutoRef asked(newString(pair.asked));
        zvCCFAutoRef first(newString("first"));
        zvCCFAutoRef second(newString("second"));
        CFDictionarySetValue(dict, stored.zvGet(), first.zvGet());
        EXPECT_EQ(CFDictionaryGetValue(dict, asked.zvGet()), first.zvGet()) << pair.stored;
        CFIndex const before = CFDictionaryGetCount(dict);
        CFDictionarySetValue(dict, asked.zvGet(), second.zvGet());
        EXPECT_EQ(CFDictionaryGetCount(dict), before) << pair.stored;
        EXPECT_EQ(CFDictionaryGetValue(dict, stored.zvGet()), second.zvGet()) << pair.stored;
    }
    zvCCFAutoRef other(newString("Servers"));
    EXPECT_FALSE(CFDictionaryContainsKey(dict, other.zvGet()));
    EXPECT_EQ(CFDictionaryGetCount(dict), 3);
}

TEST(CFDictionaryHashCallBackZV, FollowsTheKeyHashOverLoweredUnits)
{
    auto const expected = [](std::u16string const& lowered) {
        std::uint32_t h = 1315423911U;
        for (char16_t c : lowered)
            h ^= (h << 5) + (h >> 2) + c;
        return static_cast<CFHashCode>(h & 0x7FFFFFFFU);
    };
    zvCCFAutoRef key(newString("AbC"));
    EXPECT_EQ(CFDictionaryHashCallBackZV(key.zvGet()), expected(u"abc"));
    zvCCFAutoRef empty(newString(""));
    EXPECT_EQ(CFDictionaryHashCallBackZV(empty.zvGet()), 1315423911U & 0x7FFFFFFFU);
    EXPECT_EQ(CFDictionaryHashCallBackZV(nullptr), 1315423911U & 0x7FFFFFFFU);
}

TEST(CFDictionaryEqualCallBackZV, AgreesWithTheHashOnEveryPair)
{
    char const* texts[] = {"abc", "ABC", "aBc", "abd", "\xc3\x89", "\xc3\xa9", "\xd0\x94", "\xd0\xb4", "\xc3\x9f",
                           "SS"};
    std::vector<zvCCFAutoRef> keys(std::size(texts));
    for (std::size_t i = 0; i < std::size(texts); ++i)
        keys[i].zvAdopt(newString(texts[i]));
    for (auto const& a : keys) {
        for (auto const& b : keys) {
            if (CFDictionaryEqualCallBackZV(a.zvGet(), b.zvGet())) {
                EXPECT_EQ(CFDictionaryHashCallBackZV(a.zvGet()), CFDictionaryHashCallBackZV(b.zvGet()))
                    << "equal keys must hash alike";
            }
        }
    }
    EXPECT_TRUE(CFDictionaryEqualCallBackZV(keys[0].zvGet(), keys[1].zvGet()));
    EXPECT_FALSE(CFDictionaryEqualCallBackZV(keys[0].zvGet(), keys[3].zvGet()));
}

TEST(CFDictionaryCreateMutableZV, ConcurrentFirstUseGivesWorkingDictionaries)
{
    std::vector<std::thread> threads;
    std::vector<int> found(8, 0);
    for (std::size_t t = 0; t < found.size(); ++t)
        threads.emplace_back([&found, t] {
            zvCCFAutoRef dictionary(CFDictionaryCreateMutableZV(nullptr, 4));
            auto const dict = static_cast<CFMutableDictionaryRef>(const_cast<void*>(dictionary.zvGet()));
            zvCCFAutoRef key(newString("Key"));
            zvCCFAutoRef asked(newString("kEY"));
            CFDictionarySetValue(dict, key.zvGet(), kCFBooleanTrue);
            found[t] = CFDictionaryGetValue(dict, asked.zvGet()) == kCFBooleanTrue ? 1 : 0;
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(found, std::vector<int>(8, 1));
}

} // namespace
