/*
 * Checks the root request metadata that travels as SF-Root-* headers. normalize completes a copy
 * with a correlation id, an attempt number and a request type. getFromRequest lifts those fields
 * off one request, so a factory stamps them onto the next. RootCorrelationId, ScopedNewHeader and
 * RootAttempt each change one header on a request, the last two only for their own scope.
 */
#include "CorrelationHeaders.h"
#include "RequestTestSupport.h"
#include "RootAttempt.h"
#include "RootCorrelationId.h"
#include "RootRequestMetaData.h"
#include "ScopedNewHeader.h"
#include "ServiceRequest.h"
#include "ServiceRequestFactory.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <stdexcept>

namespace {

using namespace VNT::ClientCommunications;
using Fields = std::map<std::string, std::string>;
using requesttest::fieldsOf;

// Gathers the metadata through its getAll callback into a sorted map, so comparisons ignore order;
// a name reported twice keeps its last value.
Fields entriesOf(IRootRequestMetaData const& meta)
{
    Fields entries;
    meta.getAll([&entries](std::string const& name, std::string const& value) { entries[name] = value; });
    return entries;
}

// Accepts only the 8-4-4-4-12 layout: 36 characters with dashes at 8, 13, 18 and 23 and lowercase
// hex elsewhere. Uppercase hex fails.
bool isGuid(std::string const& text)
{
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool const dash = i == 8 || i == 13 || i == 18 || i == 23;
        char const c = text[i];
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// Null input gets the default type ClientToService, and an infrastructure request also gets the
// Is-Infrastructure flag; attempt 1 is added in every case. The snapshot taken before the call
// must still match afterwards, showing the given object is not changed.
TEST(RootRequestMetaData, NormalizeCompletesACopyAndNeverTouchesWhatItIsGiven)
{
    struct Case
    {
        char const* title;
        std::shared_ptr<IRootRequestMetaData> given;
        Fields expected; // besides a fresh correlation id
    } const cases[] = {
        {.title = "none",
         .given = nullptr,
         .expected = {{"SF-Root-Attempt", "1"}, {"SF-Root-Request-Type", "ClientToService"}}},
        {.title = "infrastructure",
         .given = RootRequestMetaData::getInfrastructureMetaData("UpdateJwtToken"),
         .expected = {{"SF-Root-Attempt", "1"},
                      {"SF-Root-Request-Is-Infrastructure", "true"},
                      {"SF-Root-Request-Type", "UpdateJwtToken"}}},
        {.title = "non-infrastructure",
         .given = RootRequestMetaData::getNonInfrastructureMetaData("FindServices"),
         .expected = {{"SF-Root-Attempt", "1"}, {"SF-Root-Request-Type", "FindServices"}}},
    };
    for (auto const& c : cases) {
        Fields const before = c.given ? entriesOf(*c.given) : Fields();
        auto const result = RootRequestMetaData::normalize(c.given);
        ASSERT_NE(result, nullptr) << c.title;
        Fields entries = entriesOf(*result);
        // The correlation id is fresh each time, so only its shape is checked; it is then erased
        // so the remaining fields compare exactly.
        EXPECT_TRUE(isGuid(entries["SF-Root-Correlation-Id"])) << c.title;
        entries.erase("SF-Root-Correlation-Id");
        EXPECT_EQ(entries, c.expected) << c.title;
        if (c.given) {
            EXPECT_EQ(entriesOf(*c.given), before) << c.title;
        }
    }
}

// Metadata that is already complete comes back as the very same pointer, not a copy.
TEST(RootRequestMetaData, CompleteMetadataIsReturnedItself)
{
    auto const complete = RootRequestMetaData::normalize(nullptr);
    EXPECT_EQ(RootRequestMetaData::normalize(complete), complete);
}

// isSet reports absence, while get of an absent name throws out_of_range instead of returning
// empty text.
TEST(RootRequestMetaData, GetOfAnAbsentNameThrows)
{
    auto const meta = RootRequestMetaData::getNonInfrastructureMetaData("FindServices");
    EXPECT_TRUE(meta->isSet("SF-Root-Request-Type"));
    EXPECT_FALSE(meta->isSet("SF-Root-Attempt"));
    EXPECT_THROW(meta->get("SF-Root-Attempt"), std::out_of_range);
}

// Every root header of the first request reaches the second one. A lower-case sf-root- header is
// left out of the taken metadata.
TEST(RootRequestMetaData, TakenFromARequestItCarriesTheRootOverToTheNext)
{
    auto const factory = ServiceRequestFactory::CreateInstance("c", "n", "d");
    auto const first =
        factory->Create("GET", "/a", "1", RootRequestMetaData::getInfrastructureMetaData("UpdateJwtToken"));
    first->addHeader("sf-root-lower", "not taken");
    auto const meta = RootRequestMetaData::getFromRequest(first);
    ASSERT_NE(meta, nullptr);
    EXPECT_FALSE(meta->isSet("sf-root-lower"));
    auto const second = factory->Create("GET", "/b", "1", meta);
    for (char const* name :
         {"SF-Root-Correlation-Id", "SF-Root-Attempt", "SF-Root-Request-Type", "SF-Root-Request-Is-Infrastructure"})
        EXPECT_EQ(second->getHeader(name), first->getHeader(name)) << name;
}

// A request made without the factory has no root headers, and a lower-case sf-root-attempt does
// not count as one, so the result is null.
TEST(RootRequestMetaData, ARequestWithoutRootFieldsGivesNone)
{
    auto const request = ServiceRequest::Create("GET", "/", "1");
    request->addHeader("sf-root-attempt", "1");
    EXPECT_EQ(RootRequestMetaData::getFromRequest(request), nullptr);
}

// A factory-made request already has a correlation id; addToRequest overwrites it with the given
// one.
TEST(RootCorrelationId, ReplacesTheRequestsCorrelationId)
{
    auto const request = ServiceRequestFactory::CreateInstance("c", "n", "d")->Create("GET", "/", "1");
    RootCorrelationId::addToRequest(request, "given-id");
    EXPECT_EQ(request->getHeader("SF-Root-Correlation-Id"), "given-id");
}

// The guard fills the header only when it is absent or empty, and on leaving scope removes only
// what it filled. A non-empty caller value is kept and left in place.
TEST(ScopedNewHeader, AddsForItsScopeOnlyWhatTheRequestLacks)
{
    struct Case
    {
        char const* title;
        std::optional<std::string> before;
        std::string during;
        std::optional<std::string> after;
    } const cases[] = {
        {.title = "absent: added, then removed", .before = {}, .during = "new", .after = {}},
        {.title = "empty: replaced, then removed", .before = "", .during = "new", .after = {}},
        {.title = "non-empty: kept and left", .before = "caller", .during = "caller", .after = "caller"},
    };
    for (auto const& c : cases) {
        auto const request = ServiceRequest::Create("GET", "/", "1");
        if (c.before)
            request->addHeader("SF-X", *c.before);
        {
            ScopedNewHeader const guard(request, "SF-X", "new");
            EXPECT_EQ(request->getHeader("SF-X"), c.during) << c.title;
        }
        Fields const fields = fieldsOf(*request);
        EXPECT_EQ(fields.contains("SF-X") ? std::optional<std::string>(fields.at("SF-X")) : std::nullopt, c.after)
            << c.title;
    }
}

TEST(ScopedNewHeader, AnEmptyRequestIsLeftAlone)
{
    // With a null request, constructing the guard does nothing and throws nothing.
    EXPECT_NO_THROW(ScopedNewHeader(nullptr, "SF-X", "v"));
}

// The bare request has no attempt number, so RootAttempt writes 4294967296 (more than 32 bits
// hold, and not truncated) and removes it at scope end. The factory-stamped request keeps its "1"
// both during and after the scope.
TEST(RootAttempt, NumbersOnlyRequestsWithoutAnAttempt)
{
    auto const bare = ServiceRequest::Create("GET", "/", "1");
    auto const stamped = ServiceRequestFactory::CreateInstance("c", "n", "d")->Create("GET", "/", "1");
    {
        RootAttempt const onBare(bare, 4294967296ul);
        RootAttempt const onStamped(stamped, 2);
        EXPECT_EQ(bare->getHeader("SF-Root-Attempt"), "4294967296");
        EXPECT_EQ(stamped->getHeader("SF-Root-Attempt"), "1");
    }
    EXPECT_FALSE(fieldsOf(*bare).contains("SF-Root-Attempt"));
    EXPECT_EQ(stamped->getHeader("SF-Root-Attempt"), "1");
}

} // namespace
