/*
 * The tests check ZVProtocol_Transport's authorization token, ZVProtocol_Encrypt's string
 * encryption, and how a service's Date is read into kTimeDelta. kTimeDelta is the process-wide
 * clock offset each token is built with. A global environment installs the shipped keys, with the
 * site engine keys, before any test runs. decipherToken reads a token back under a given keys file
 * or, without one, under the protocol keys. The fixture zeroes kTimeDelta around each test so no
 * offset carries over.
 */
#include "CFTestSupport.h"
#include "MacUtilTestSupport.h"
#include "SharedEnginePeer.h"
#include "ShippedKeys.h"
#include "ZVProtocol_Encrypt.h"
#include "ZVProtocol_Transport.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

using zvtest::kSiteEngineKeys;

// gtest owns the environment and sets it up before the first test; the variable exists only to run
// the registration during static initialization.
[[maybe_unused]] ::testing::Environment* const siteKeys =
    ::testing::AddGlobalTestEnvironment(new zvtest::ShippedKeysEnvironment(kSiteEngineKeys));

bool isUpperHex(std::string const& text)
{
    // An empty string passes as well.
    return text.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

class ZVProtocolTokenTest : public ::testing::Test
{
protected:
    void SetUp() override { ZVProtocol_Transport::kTimeDelta = 0; }
    void TearDown() override { ZVProtocol_Transport::kTimeDelta = 0; }
};

// Under the shared-engine keys alone: the protocol keys, which every user
// may read, do not decipher it.
TEST_F(ZVProtocolTokenTest, TokenDeciphersWithThePeersCodeToTimeAndPassPhraseUnderTheEngineKeys)
{
    zvtest::TempDir const dir;
    zvtest::writeFile(dir.file("site.cfg"), kSiteEngineKeys);
    for (long const delta : {0L, 7200L, -86400L}) {
        ZVProtocol_Transport::kTimeDelta = delta;
        // before and after bracket the call in the token's own clock, the system time plus the
        // offset, so the time inside the token must fall between them.
        long const before = static_cast<long>(std::time(nullptr)) + delta;
        std::string const token = ZVProtocol_Transport::GetAuthorizationString();
        long const after = static_cast<long>(std::time(nullptr)) + delta;
        // Checks the premise that the clock value has ten decimal digits for each offset tried.
        ASSERT_EQ(std::to_string(before).size(), 10u);
        EXPECT_EQ(token.size(), 64u);
        EXPECT_TRUE(isUpperHex(token)) << token;

        std::string const clear = zvtest::decipherToken(token, dir.file("site.cfg"));
        std::size_t const colon = clear.find(':');
        ASSERT_NE(colon, std::string::npos) << clear;
        long const tokenTime = std::stol(clear.substr(0, colon));
        EXPECT_GE(tokenTime, before);
        EXPECT_LE(tokenTime, after);
        // What follows the colon is the same for every offset; only the time part moves.
        EXPECT_EQ(clear.substr(colon), ":3:site.relay-9Qx");
        EXPECT_EQ(zvtest::decipherToken(token), "<error>") << "deciphered under the protocol keys";
    }
}

TEST_F(ZVProtocolTokenTest, EncryptStringFillsWholeBlocks)
{
    // Eleven characters give 32 hex digits and twelve give 64, so the output grows by whole blocks
    // of 32 digits.
    EXPECT_EQ(ZVProtocol_Encrypt::EncryptString("12345678901").size(), 32u);
    std::string const twelve = ZVProtocol_Encrypt::EncryptString("123456789012");
    EXPECT_EQ(twelve.size(), 64u);
    // EncryptString's output deciphers under the protocol keys, unlike the token above.
    EXPECT_EQ(zvtest::decipherToken(twelve), "123456789012");
    EXPECT_NE(ZVProtocol_Encrypt::EncryptString("123456789012"), ZVProtocol_Encrypt::EncryptString("123456789013"));

    CFPtr<CFStringRef> const password = makeString("p\xC3\xA4ss w<rd>");
    CFPtr<CFStringRef> const encrypted(ZVProtocol_Encrypt::CreateEncryptedCFString(password.get()));
    // A CFString is encrypted as its UTF-8 bytes. A null string, or one holding a lone UTF-16
    // surrogate that has no UTF-8 form, gives null.
    EXPECT_EQ(utf8Of(encrypted.get()), ZVProtocol_Encrypt::EncryptString("p\xC3\xA4ss w<rd>"));
    EXPECT_EQ(ZVProtocol_Encrypt::CreateEncryptedCFString(nullptr), nullptr);
    UniChar const loneHalf = 0xD800;
    CFPtr<CFStringRef> const unconvertible(CFStringCreateWithCharacters(nullptr, &loneHalf, 1));
    EXPECT_EQ(ZVProtocol_Encrypt::CreateEncryptedCFString(unconvertible.get()), nullptr);
}

std::string httpDate(std::time_t at, char const* format = "%a, %d %b %Y %H:%M:%S GMT")
{
    // gmtime_r fills the fields in GMT whatever TZ says, so the text is the same in every zone.
    std::tm fields{};
    ::gmtime_r(&at, &fields);
    char text[64];
    std::strftime(text, sizeof text, format, &fields);
    return text;
}

// The service's Date is GMT: the offset is the clocks' difference in every
// zone, also one east of GMT (where reading it as local time would be an
// hour off).
TEST_F(ZVProtocolTokenTest, ServerDateGivesTheClockDifferenceInEveryZone)
{
    // A zone with daylight saving and one with a half-hour offset join GMT and a zone east of it.
    for (char const* zone : {"UTC0", "CET-1", "EST5EDT", "Asia/Kolkata"}) {
        zvtest::ScopedEnv const timeZone("TZ", zone);
        ::tzset();
        // The offset read lies between skew-1 and skew because the clock can tick once between
        // taking now and the call's own reading. -86399 keeps inside the one-day bound.
        for (long const skew : {0L, 7200L, -86399L}) {
            std::time_t const now = std::time(nullptr);
            ZVProtocol_Transport::ProcessServerDateDelta(httpDate(now + skew).c_str());
            long const delta = ZVProtocol_Transport::kTimeDelta;
            EXPECT_GE(delta, skew - 1) << zone;
            EXPECT_LE(delta, skew) << zone;
        }
    }
    ::tzset();
}

TEST_F(ZVProtocolTokenTest, ServerDateReadingTable)
{
    // Read against a clock that stands at that date, so that every date
    // read is within the bound on the offset.
    std::time_t const january = 1767225600; // Thu, 01 Jan 2026 00:00:00 GMT
    long const toJanuary = 0;
    struct Case
    {
        char const* date;
        bool read;
    } const cases[] = {
        {"Thu, 01 Jan 2026 00:00:00 GMT", true},
        {"tHU, 01 jAN 2026 00:00:00 gmt", true},
        {"Thu, 01 Xyz 2026 00:00:00 GMT", true}, // an unknown month reads as January
        {"Thu, 1 Jan 2026 0:0:0", true},
        {"Thu,01 Jan 2026 00: 00:\t00", true},    // blanks before a number are skipped
        {"Thu, +1 Jan 2026 00:00:00 GMT", false}, // a number takes no sign
        {"Thu, 01 Jan 2026 -0:00:00 GMT", false},
        {"Thu, 01 Jan 2026 00 :00:00 GMT", false}, // a separator stands right after the number
        {"", false},
        {"garbage", false},
        {"Thu, 01 Jan", false},
        {"Thu, 32 Jan 2026 00:00:00 GMT", false},
        {"Thu, 01 Jan 2026 25:00:00 GMT", false},
        {"Thu, 01 Jan 1900 00:00:00 GMT", false},
    };
    // Out-of-range fields and a too-early year count as unreadable rather than too far, and leave
    // the offset alone.
    for (Case const& c : cases) {
        // The offset is set to 12345 before each case, so an unread date shows up as an offset
        // left unchanged.
        ZVProtocol_Transport::kTimeDelta = 12345;
        EXPECT_EQ(ZVProtocol_Transport::ProcessServerDateDelta(c.date, january),
                  c.read ? ZVProtocol_Transport::ServerDate::kTaken : ZVProtocol_Transport::ServerDate::kUnreadable)
            << c.date;
        long const delta = ZVProtocol_Transport::kTimeDelta;
        if (c.read) {
            // Each date read equals the january clock, so the offset is 0, with up to 2 s of
            // slack.
            EXPECT_GE(delta, toJanuary - 2) << c.date;
            EXPECT_LE(delta, toJanuary) << c.date;
        } else {
            EXPECT_EQ(delta, 12345) << c.date;
        }
    }
    ZVProtocol_Transport::kTimeDelta = 12345;
    ZVProtocol_Transport::ProcessServerDateDelta(static_cast<char const*>(nullptr));
    ZVProtocol_Transport::ProcessServerDateDelta(static_cast<CFStringRef>(nullptr));
    // Null strings and a CFString padded with 300 blanks change nothing. An hour-old Date read
    // against the real clock gives about -3600, with 2 s of slack.
    CFPtr<CFStringRef> const tooLong = makeString(("Thu, 01 Jan 2026 00:00:00 GMT" + std::string(300, ' ')).c_str());
    ZVProtocol_Transport::ProcessServerDateDelta(tooLong.get());
    EXPECT_EQ(ZVProtocol_Transport::kTimeDelta, 12345);
    CFPtr<CFStringRef> const anHourBack = makeString(httpDate(std::time(nullptr) - 3600).c_str());
    ZVProtocol_Transport::ProcessServerDateDelta(anHourBack.get());
    EXPECT_LE(ZVProtocol_Transport::kTimeDelta, -3600);
    EXPECT_GE(ZVProtocol_Transport::kTimeDelta, -3602);
}

// A clock up to a day away is taken; one further away changes nothing, so
// that a server naming the year 9999 (or a past year) cannot make every
// later token useless or replayable.
TEST_F(ZVProtocolTokenTest, AServersClockMoreThanADayAwayIsNotTaken)
{
    std::time_t const now = 1767225600; // Thu, 01 Jan 2026 00:00:00 GMT
    using enum ZVProtocol_Transport::ServerDate;
    constexpr long kUnchanged = 12345;
    struct Case
    {
        char const* name;
        std::string date;
        ZVProtocol_Transport::ServerDate outcome;
        long delta;
    } const cases[] = {
        {"a day ahead", httpDate(now + 86400), kTaken, 86400},
        {"a day back", httpDate(now - 86400), kTaken, -86400},
        {"a second more than a day ahead", httpDate(now + 86401), kTooFar, kUnchanged},
        {"a second more than a day back", httpDate(now - 86401), kTooFar, kUnchanged},
        {"the year 9999", "Fri, 31 Dec 9999 23:59:59 GMT", kTooFar, kUnchanged},
        {"the first second of 1970", "Thu, 01 Jan 1970 00:00:00 GMT", kTooFar, kUnchanged},
    };
    // Exactly 86400 s either way is taken. One second more, the year 9999 or the epoch's first
    // second gives kTooFar and keeps the offset.
    for (Case const& c : cases) {
        ZVProtocol_Transport::kTimeDelta = kUnchanged;
        EXPECT_EQ(ZVProtocol_Transport::ProcessServerDateDelta(c.date.c_str(), now), c.outcome) << c.name;
        EXPECT_EQ(ZVProtocol_Transport::kTimeDelta, c.delta) << c.name;
    }
}

} // namespace
