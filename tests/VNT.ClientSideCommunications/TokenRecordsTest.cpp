/*
 * Tests the token records and their encoding: percentEncode over chosen texts, and OAuth2Token and
 * OAuth2Exception read from JSON and cleared. It checks JwtCachedToken's exact file format and
 * round trip, and that getExpiry adds the lifetime to the refresh time, clamped to the system
 * clock's range. Each parameterised case's name becomes its test name.
 */
#include "JwtCachedToken.h"
#include "OAuth2Exception.h"
#include "OAuth2Token.h"
#include "PercentEncoding.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace VNT::ClientCommunications;
using std::chrono::system_clock;
using VNT::ObjectMapping::DeserializeFromJSON;
using VNT::ObjectMapping::SerializeToJSON;

struct EncodingCase
{
    char const* name;
    std::string text;
    std::string encoded;
};

class PercentEncodingTest : public testing::TestWithParam<EncodingCase>
{
};

TEST_P(PercentEncodingTest, LeavesOnlyUnreservedCharactersAsTheyAre)
{
    // Bytes outside the unreserved set become % followed by two uppercase hex digits. For example,
    // "50%+1" gives "50%25%2B1", and each of the two UTF-8 bytes of é is encoded on its own.
    EXPECT_EQ(percentEncode(GetParam().text), GetParam().encoded);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PercentEncodingTest,
    testing::Values(EncodingCase{.name = "Empty", .text = "", .encoded = ""},
                    EncodingCase{.name = "Unreserved", .text = "v1-Service_2.a~b", .encoded = "v1-Service_2.a~b"},
                    EncodingCase{.name = "PathAndQuery", .text = "a/b?c#d", .encoded = "a%2Fb%3Fc%23d"},
                    EncodingCase{.name = "FormFields", .text = "x&grant_type=y", .encoded = "x%26grant_type%3Dy"},
                    EncodingCase{.name = "HeaderInjection", .text = "a\r\nHost: b", .encoded = "a%0D%0AHost%3A%20b"},
                    EncodingCase{.name = "PercentAndPlus", .text = "50%+1", .encoded = "50%25%2B1"},
                    EncodingCase{.name = "Utf8", .text = "caf\xC3\xA9", .encoded = "caf%C3%A9"},
                    EncodingCase{.name = "Nul", .text = std::string("a\0b", 3), .encoded = "a%00b"}),
    [](testing::TestParamInfo<EncodingCase> const& info) { return info.param.name; });

TEST(PercentEncodingTest, RefusesTextThatIsNotUtf8)
{
    // A byte that cannot start a UTF-8 sequence is refused with invalid_argument rather than
    // encoded.
    EXPECT_THROW(percentEncode("a\xFF"), std::invalid_argument);
}

TEST(OAuth2TokenTest, ReadsTheGrantAnswerAndKeepsEmptyValuesForMissingFields)
{
    OAuth2Token token;
    // The unknown "extra" field is ignored, and fields that are missing stay empty.
    DeserializeFromJSON(token, R"({"access_token":"abc","expires_in":3600,"extra":1})");
    EXPECT_EQ(token.access_token, "abc");
    EXPECT_EQ(token.expires_in, 3600u);
    EXPECT_EQ(token.token_type, "");
    EXPECT_EQ(token.scope, "");
    // The largest 64-bit value is read without loss.
    DeserializeFromJSON(token, R"({"expires_in":18446744073709551615})");
    EXPECT_EQ(token.expires_in, 18446744073709551615u);
    token.clear();
    EXPECT_EQ(token.access_token, "");
    EXPECT_EQ(token.expires_in, 0u);
}

TEST(OAuth2ExceptionTest, WhatIsTheErrorFieldEvenWhenEmpty)
{
    OAuth2Exception error;
    // what() returns the "error" field, while the description and the URI are kept separately.
    DeserializeFromJSON(error, R"({"error":"invalid_client","error_description":"unknown","error_uri":"u"})");
    EXPECT_STREQ(error.what(), "invalid_client");
    EXPECT_EQ(error.error_description, "unknown");
    EXPECT_EQ(error.error_uri, "u");
    error.clear();
    EXPECT_STREQ(error.what(), "");
    // what() called through the runtime_error base gives the same text, so the override is reached
    // through a base reference.
    std::runtime_error const& asRuntimeError = error;
    EXPECT_STREQ(asRuntimeError.what(), "");
}

// Builds an entry refreshed the given number of seconds after the epoch, with only the lifetime
// set.
JwtCachedToken cachedToken(long long refreshedSeconds, std::uint64_t expiresIn)
{
    JwtCachedToken entry;
    entry.lastRefreshed = VNT::ObjectMapping::TimePoint(std::chrono::seconds(refreshedSeconds));
    entry.token.expires_in = expiresIn;
    return entry;
}

TEST(JwtCachedTokenTest, KeepsTheFileFormatOtherProcessesRead)
{
    JwtCachedToken entry = cachedToken(1'700'000'000, 3600);
    // The extra 250 µs must show up as the six-digit fraction ".000250" in the timestamp and
    // survive the round trip.
    entry.lastRefreshed += std::chrono::microseconds(250);
    entry.token.token_type = "Bearer";
    entry.token.access_token = "tok";
    entry.token.scope = "s";
    entry.servicename = "v1-print";
    // The exact text is compared, including the indentation and field order, because other
    // processes read this file.
    EXPECT_EQ(SerializeToJSON(entry), "{\n"
                                      "    \"lastRefreshed\": \"2023-11-14T22:13:20.000250Z\",\n"
                                      "    \"token\": {\n"
                                      "        \"token_type\": \"Bearer\",\n"
                                      "        \"access_token\": \"tok\",\n"
                                      "        \"expires_in\": 3600,\n"
                                      "        \"scope\": \"s\"\n"
                                      "    },\n"
                                      "    \"servicename\": \"v1-print\"\n"
                                      "}");
    JwtCachedToken read;
    DeserializeFromJSON(read, SerializeToJSON(entry));
    EXPECT_EQ(read.lastRefreshed, entry.lastRefreshed);
    EXPECT_EQ(read.token.access_token, "tok");
    EXPECT_EQ(read.servicename, "v1-print");
}

struct ExpiryCase
{
    char const* name;
    long long refreshedSeconds;
    std::uint64_t expiresIn;
    system_clock::time_point expiry;
};

class JwtCachedTokenExpiryTest : public testing::TestWithParam<ExpiryCase>
{
};

TEST_P(JwtCachedTokenExpiryTest, IsTheRefreshTimePlusTheLifetimeHeldAtTheClockLimits)
{
    // Plain gives 1'700'000'000 + 3600 = 1'700'003'600 s. A lifetime or a refresh time beyond the
    // clock's range gives time_point::max(). A refresh before the clock's range is held at min(),
    // and the lifetime is then added to it.
    EXPECT_EQ(cachedToken(GetParam().refreshedSeconds, GetParam().expiresIn).getExpiry(), GetParam().expiry);
}

// Year 9999 and year 1 are readable times that the system clock cannot hold.
constexpr long long kYear9999 = 253'402'300'799;
constexpr long long kYear1 = -62'135'596'800;

INSTANTIATE_TEST_SUITE_P(
    Entries, JwtCachedTokenExpiryTest,
    testing::Values(ExpiryCase{.name = "Plain",
                               .refreshedSeconds = 1'700'000'000,
                               .expiresIn = 3600,
                               .expiry = system_clock::time_point(std::chrono::seconds(1'700'003'600))},
                    ExpiryCase{.name = "LargestLifetime",
                               .refreshedSeconds = 1'700'000'000,
                               .expiresIn = 18446744073709551615u,
                               .expiry = system_clock::time_point::max()},
                    ExpiryCase{.name = "FarFutureRefresh",
                               .refreshedSeconds = kYear9999,
                               .expiresIn = 1,
                               .expiry = system_clock::time_point::max()},
                    ExpiryCase{.name = "FarPastRefresh",
                               .refreshedSeconds = kYear1,
                               .expiresIn = 3600,
                               .expiry = system_clock::time_point::min() + std::chrono::seconds(3600)}),
    [](testing::TestParamInfo<ExpiryCase> const& info) { return info.param.name; });

} // namespace
