/*
 * Exercises the dictionary from CFDictionaryCreateMutableZV, whose string keys match with case
 * ignored, and its hash and equality callbacks. Case is ignored beyond ASCII. The hash is taken
 * over the lowered UTF-16 units, and keys that compare equal must hash alike. Creating
 * dictionaries from several threads at once must still give working ones.
 */
#include "zvCFDictionaryZV.h"
#include "MacUtilTestSupport.h"
#include "zvCFRef.h"

#include <cstdint>
#include <thread>
#include <vector>

namespace {

using zvtest::newString;

TEST(CFDictionaryCreateMutableZV, KeysThatDifferOnlyInCaseAreOneKey)
{
    zvCFRef dictionary(zvCFAssume, CFDictionaryCreateMutableZV(nullptr, 0));
    auto const dict = dictionary.get();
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
        zvCFRef stored(zvCFAssume, newString(pair.stored));
        zvCFRef asked(zvCFAssume, newString(pair.asked));
        zvCFRef first(zvCFAssume, newString("first"));
        zvCFRef second(zvCFAssume, newString("second"));
        CFDictionarySetValue(dict, stored.get(), first.get());
        // The other-case key finds the stored value. Setting through it must replace that entry
        // rather than add one: the count stays the same and the original key then sees the new
        // value.
        EXPECT_EQ(CFDictionaryGetValue(dict, asked.get()), first.get()) << pair.stored;
        CFIndex const before = CFDictionaryGetCount(dict);
        CFDictionarySetValue(dict, asked.get(), second.get());
        EXPECT_EQ(CFDictionaryGetCount(dict), before) << pair.stored;
        EXPECT_EQ(CFDictionaryGetValue(dict, stored.get()), second.get()) << pair.stored;
    }
    zvCFRef other(zvCFAssume, newString("Servers"));
    EXPECT_FALSE(CFDictionaryContainsKey(dict, other.get()));
    // Three pairs leave three entries; "Servers" differs by more than case, so it is not found.
    EXPECT_EQ(CFDictionaryGetCount(dict), 3);
}

TEST(CFDictionaryHashCallBackZV, FollowsTheKeyHashOverLoweredUnits)
{
    // Recomputes the expected hash. Starting from the seed, each lowered UTF-16 unit is folded in
    // as h ^= (h << 5) + (h >> 2) + unit in 32-bit arithmetic, and the result is masked to 31
    // bits.
    auto const expected = [](std::u16string const& lowered) {
        std::uint32_t h = 1315423911U;
        for (char16_t c : lowered)
            h ^= (h << 5) + (h >> 2) + c;
        return static_cast<CFHashCode>(h & 0x7FFFFFFFU);
    };
    zvCFRef key(zvCFAssume, newString("AbC"));
    EXPECT_EQ(CFDictionaryHashCallBackZV(key.get()), expected(u"abc"));
    zvCFRef empty(zvCFAssume, newString(""));
    // An empty string and a null key both leave the seed unchanged, so both hash to the masked
    // seed.
    EXPECT_EQ(CFDictionaryHashCallBackZV(empty.get()), 1315423911U & 0x7FFFFFFFU);
    EXPECT_EQ(CFDictionaryHashCallBackZV(nullptr), 1315423911U & 0x7FFFFFFFU);
}

TEST(CFDictionaryEqualCallBackZV, AgreesWithTheHashOnEveryPair)
{
    // The set holds mixed-case ASCII, accented and Cyrillic pairs, and the sharp s beside "SS",
    // whose folding differs between simple and full case rules.
    char const* texts[] = {"abc",      "ABC",      "aBc",      "abd",      "\xc3\x89",
                           "\xc3\xa9", "\xd0\x94", "\xd0\xb4", "\xc3\x9f", "SS"};
    std::vector<zvCFRef<CFStringRef>> keys(std::size(texts));
    for (std::size_t i = 0; i < std::size(texts); ++i)
        keys[i] = zvCFRef(zvCFAssume, newString(texts[i]));
    // Every ordered pair is visited, including each key with itself, and only pairs the equality
    // callback accepts are held to the hash rule.
    for (auto const& a : keys) {
        for (auto const& b : keys) {
            if (CFDictionaryEqualCallBackZV(a.get(), b.get())) {
                EXPECT_EQ(CFDictionaryHashCallBackZV(a.get()), CFDictionaryHashCallBackZV(b.get()))
                    << "equal keys must hash alike";
            }
        }
    }
    EXPECT_TRUE(CFDictionaryEqualCallBackZV(keys[0].get(), keys[1].get()));
    EXPECT_FALSE(CFDictionaryEqualCallBackZV(keys[0].get(), keys[3].get()));
}

// Each thread writes only its own slot of found, and all threads are joined before the vector is
// compared, so no lock is needed.
TEST(CFDictionaryCreateMutableZV, ConcurrentFirstUseGivesWorkingDictionaries)
{
    std::vector<std::thread> threads;
    std::vector<int> found(8, 0);
    for (std::size_t t = 0; t < found.size(); ++t)
        threads.emplace_back([&found, t] {
            zvCFRef dictionary(zvCFAssume, CFDictionaryCreateMutableZV(nullptr, 4));
            auto const dict = dictionary.get();
            zvCFRef key(zvCFAssume, newString("Key"));
            zvCFRef asked(zvCFAssume, newString("kEY"));
            CFDictionarySetValue(dict, key.get(), kCFBooleanTrue);
            found[t] = CFDictionaryGetValue(dict, asked.get()) == kCFBooleanTrue ? 1 : 0;
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(found, std::vector<int>(8, 1));
}

} // namespace
