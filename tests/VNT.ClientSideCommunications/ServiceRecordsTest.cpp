/*
 * Checks the records and result sets the directory finder works with. Covered are parsing and
 * writing the directory answer DTO against a fixed clock, saturating time conversion, Service
 * property and equality rules, and FoundServices ordering driven by an injected random source.
 * Helpers build records whose URL derives from the id, and sets of six local and three remote
 * services. scripted() replays given draws so every shuffle is reproducible.
 */
#include "FoundServices.h"
#include "FoundServicesDto.h"
#include "Service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <stdexcept>

namespace {

using namespace VNT::ClientCommunications;
using std::chrono::system_clock;

// A fixed now makes the clock-derived defaults exact; the default expiry is 1'700'000'000 + 300.
system_clock::time_point const kNow = system_clock::time_point(std::chrono::seconds(1'700'000'000));
Clock fixedClock()
{
    return [] { return kNow; };
}

ServiceDto record(std::string id, std::string name = "aa")
{
    ServiceDto dto;
    dto.id = std::move(id);
    dto.serviceName = std::move(name);
    dto.endpointUrl = "https://host/" + dto.id;
    return dto;
}

// One service with every field and a single property, reused inside the answer lists.
std::string const kService = R"({"serviceHostname":"h","serviceNamespace":"n","id":"i","serviceName":"s",)"
                             R"("endpointUrl":"u","endpointCert":"c","properties":[{"key":"k","value":"v"}]})";

struct DirectoryAnswerCase
{
    char const* name;
    std::string json;
    // An unset value marks a case where deserializing must throw.
    std::optional<long long> expiryTime; // none: Load throws
    long long maxStaleTime;
    std::size_t local;
    std::size_t remote;
};

// Reading is lenient: a missing or null maxStaleTime gives 0, missing or null lists give empty,
// null list elements are skipped, and a missing expiryTime becomes now plus 300 s. A null or
// non-numeric expiryTime, or broken JSON, throws.
TEST(FoundServicesDto, ReadsDirectoryAnswersNonStrictly)
{
    long long const fresh = 1'700'000'000 + 300;
    DirectoryAnswerCase const answers[] = {
        {.name = "complete",
         .json = R"({"expiryTime":5,"maxStaleTime":6,"local":[)" + kService + R"(],"remote":[)" + kService + "," +
                 kService + "]}",
         .expiryTime = 5,
         .maxStaleTime = 6,
         .local = 1,
         .remote = 2},
        {.name = "null element skipped",
         .json = R"({"expiryTime":5,"local":[null,)" + kService + "]}",
         .expiryTime = 5,
         .maxStaleTime = 0,
         .local = 1,
         .remote = 0},
        {.name = "no expiry: fresh for 300 s",
         .json = R"({"maxStaleTime":7})",
         .expiryTime = fresh,
         .maxStaleTime = 7,
         .local = 0,
         .remote = 0},
        {.name = "null stale time and lists",
         .json = R"({"expiryTime":1,"maxStaleTime":null,"local":null,"remote":null})",
         .expiryTime = 1,
         .maxStaleTime = 0,
         .local = 0,
         .remote = 0},
        {.name = "service without properties",
         .json = R"({"local":[{"id":"x"}]})",
         .expiryTime = fresh,
         .maxStaleTime = 0,
         .local = 1,
         .remote = 0},
        {.name = "required field null",
         .json = R"({"expiryTime":null})",
         .expiryTime = {},
         .maxStaleTime = 0,
         .local = 0,
         .remote = 0},
        {.name = "expiry not a number",
         .json = R"({"expiryTime":"soon"})",
         .expiryTime = {},
         .maxStaleTime = 0,
         .local = 0,
         .remote = 0},
        {.name = "not JSON", .json = R"({"expiryTime":)", .expiryTime = {}, .maxStaleTime = 0, .local = 0, .remote = 0},
    };
    for (DirectoryAnswerCase const& answer : answers) {
        FoundServicesDto dto(fixedClock());
        if (!answer.expiryTime) {
            EXPECT_THROW(VNT::ObjectMapping::DeserializeFromJSON(dto, answer.json), std::runtime_error) << answer.name;
            continue;
        }
        VNT::ObjectMapping::DeserializeFromJSON(dto, answer.json);
        EXPECT_EQ(dto.expiryTime, *answer.expiryTime) << answer.name;
        EXPECT_EQ(dto.maxStaleTime, answer.maxStaleTime) << answer.name;
        EXPECT_EQ(dto.local.size(), answer.local) << answer.name;
        EXPECT_EQ(dto.remote.size(), answer.remote) << answer.name;
        // Each parsed service has kService's single property or none, never more.
        for (ServiceDto const& service : dto.local)
            EXPECT_LE(service.properties.size(), 1u) << answer.name;
    }
}

// A default DTO writes expiryTime as the fixed now plus 300 and maxStaleTime as 604500, and writes
// both lists as empty arrays rather than leaving them out.
TEST(FoundServicesDto, WritesEveryFieldAndEmptyLists)
{
    FoundServicesDto dto(fixedClock());
    EXPECT_EQ(VNT::ObjectMapping::SerializeToJSON(dto),
              "{\n    \"expiryTime\": 1700000300,\n    \"maxStaleTime\": 604500,\n    \"local\": [],\n"
              "    \"remote\": []\n}");
}

// Seconds outside the time_point range clamp to max or min instead of wrapping. The stale limit is
// expiry plus stale time, clamped the same way. A negative stale time adds nothing: the row 10 /
// -20 gives a limit of 10.
TEST(FoundServicesDto, TimesFromOutsideSaturate)
{
    struct Times
    {
        long long expiry;
        long long stale;
        system_clock::time_point expiryPoint;
        system_clock::time_point staleLimit;
    };
    long long const most = std::numeric_limits<long long>::max();
    long long const least = std::numeric_limits<long long>::min();
    Times const table[] = {
        {.expiry = 10,
         .stale = 5,
         .expiryPoint = system_clock::time_point(std::chrono::seconds(10)),
         .staleLimit = system_clock::time_point(std::chrono::seconds(15))},
        {.expiry = most,
         .stale = 5,
         .expiryPoint = system_clock::time_point::max(),
         .staleLimit = system_clock::time_point::max()},
        {.expiry = 1'700'000'000, .stale = most, .expiryPoint = kNow, .staleLimit = system_clock::time_point::max()},
        {.expiry = least,
         .stale = 0,
         .expiryPoint = system_clock::time_point::min(),
         .staleLimit = system_clock::time_point::min()},
        {.expiry = 10,
         .stale = -20,
         .expiryPoint = system_clock::time_point(std::chrono::seconds(10)),
         .staleLimit = system_clock::time_point(std::chrono::seconds(10))},
    };
    for (Times const& times : table) {
        FoundServicesDto dto(fixedClock());
        VNT::ObjectMapping::DeserializeFromJSON(dto, "{\"expiryTime\":" + std::to_string(times.expiry) +
                                                         ",\"maxStaleTime\":" + std::to_string(times.stale) + "}");
        EXPECT_EQ(dto.getExpiry(), times.expiryPoint) << times.expiry;
        EXPECT_EQ(dto.getStaleLimit(), times.staleLimit) << times.expiry << " " << times.stale;
    }
}

// A duplicate key keeps its last value (k = second). Converting back to a DTO gives one entry per
// key, sorted by key.
TEST(Service, PropertiesKeepTheLastOfAKeyAndComeBackSortedOnce)
{
    ServiceDto dto = record("1");
    dto.properties = {{"k", "first"}, {"b", "x"}, {"k", "second"}};
    auto const service = Service::Create(dto);
    EXPECT_EQ(service->getProperties(), (std::map<std::string, std::string>{{"b", "x"}, {"k", "second"}}));
    ServiceDto const back(*service);
    ASSERT_EQ(back.properties.size(), 2u);
    EXPECT_EQ(back.properties[0].key, "b");
    EXPECT_EQ(back.properties[1].key, "k");
    EXPECT_EQ(back.properties[1].value, "second");
    EXPECT_EQ(back.endpointUrl, "https://host/1");
}

// Equality compares id, endpoint URL, hostname, name and namespace; certificate and properties do
// not affect it.
TEST(Service, EqualityComparesIdentityNotCertificateOrProperties)
{
    ServiceDto const base = record("1");
    auto const same = [&](auto change) {
        ServiceDto other = base;
        change(other);
        return *Service::Create(base) == *Service::Create(other);
    };
    EXPECT_TRUE(same([](ServiceDto& dto) { dto.endpointCert = "another"; }));
    EXPECT_TRUE(same([](ServiceDto& dto) { dto.properties.emplace_back("k", "v"); }));
    EXPECT_FALSE(same([](ServiceDto& dto) { dto.id = "2"; }));
    EXPECT_FALSE(same([](ServiceDto& dto) { dto.endpointUrl = "https://other"; }));
    EXPECT_FALSE(same([](ServiceDto& dto) { dto.serviceHostname = "h2"; }));
    EXPECT_FALSE(same([](ServiceDto& dto) { dto.serviceName = "ssds"; }));
    EXPECT_FALSE(same([](ServiceDto& dto) { dto.serviceNamespace = "n2"; }));
}

std::vector<std::string> idsOf(ServiceList const& services)
{
    std::vector<std::string> ids;
    for (auto const& service : services)
        ids.push_back(service->getId());
    return ids;
}

// Draws the given values in turn, then starts again.
UniformRandom scripted(std::vector<std::uint32_t> values)
{
    // The index lives in a shared_ptr, so copies of the returned function continue one sequence
    // instead of each starting over.
    auto index = std::make_shared<std::size_t>(0);
    return [values, index] { return values[(*index)++ % values.size()]; };
}

// Local services are added one by one and remote ones as a list. The set keeps the random source
// for the shuffles it performs later.
std::shared_ptr<IFoundServices> filled(UniformRandom random)
{
    auto set = FoundServices::Create(std::move(random));
    for (char const* id : {"l1", "l2", "l3", "l4", "l5", "l6"})
        set->AddLocalService(Service::Create(record(id)));
    set->AddRemoteServices(
        {Service::Create(record("r1")), Service::Create(record("r2")), Service::Create(record("r3"))});
    return set;
}

// Each getAllServices call shuffles with the next draw. The first six ids are always the local
// ones and the last three the remote ones, and across four different draws at least two local
// orders differ.
TEST(FoundServices, ShufflesEachListAsAPermutationWithLocalServicesFirst)
{
    auto const set = filled(scripted({12345, 777, 4242424, 99}));
    std::vector<std::string> const local = {"l1", "l2", "l3", "l4", "l5", "l6"};
    std::set<std::vector<std::string>> orders;
    for (int call = 0; call < 4; ++call) {
        std::vector<std::string> const all = idsOf(set->getAllServices());
        ASSERT_EQ(all.size(), 9u);
        std::vector<std::string> head(all.begin(), all.begin() + 6);
        std::vector<std::string> tail(all.begin() + 6, all.end());
        orders.insert(head);
        std::sort(head.begin(), head.end());
        std::sort(tail.begin(), tail.end());
        EXPECT_EQ(head, local);
        EXPECT_EQ(tail, (std::vector<std::string>{"r1", "r2", "r3"}));
    }
    EXPECT_GT(orders.size(), 1u) << "different draws give different orders";
}

TEST(FoundServices, TheSameDrawGivesTheSameOrderAndZeroCountsAsOne)
{
    auto const orderFor = [](std::uint32_t draw) { return idsOf(filled(scripted({draw}))->getLocalServices()); };
    // Draw 0 orders like 1, and draws that differ by 2147483647 order alike. Draws therefore
    // behave as if reduced modulo 2147483647, with 0 mapped to 1.
    EXPECT_EQ(orderFor(1), orderFor(0));
    EXPECT_EQ(orderFor(1), orderFor(2147483647u));
    EXPECT_EQ(orderFor(5), orderFor(5u + 2147483647u));
}

// AddFoundServices replaces both lists instead of merging: the earlier local service "old" is gone
// afterwards.
TEST(FoundServices, EmptySetsAndReplacingBothLists)
{
    auto const empty = FoundServices::Create(scripted({1}));
    EXPECT_TRUE(empty->getAllServices().empty());
    EXPECT_TRUE(empty->getLocalServices().empty());
    EXPECT_TRUE(empty->getRemoteServices().empty());

    auto const set = FoundServices::Create(scripted({1}));
    set->AddLocalService(Service::Create(record("old")));
    set->AddFoundServices(filled(scripted({3})));
    std::vector<std::string> local = idsOf(set->getLocalServices());
    std::sort(local.begin(), local.end());
    EXPECT_EQ(local, (std::vector<std::string>{"l1", "l2", "l3", "l4", "l5", "l6"}));
    EXPECT_EQ(set->getRemoteServices().size(), 3u);
}

TEST(FoundServicesDto, CarriesASetAndItsExpiryInWholeSeconds)
{
    auto const set = filled(scripted({7}));
    // An expiry 1.5 s after now is stored as whole seconds with the fraction dropped:
    // 1'700'000'000 + 1.5 gives 1'700'000'001.
    FoundServicesDto const dto(*set, kNow + std::chrono::milliseconds(1500), fixedClock());
    EXPECT_EQ(dto.expiryTime, 1'700'000'001);
    EXPECT_EQ(dto.maxStaleTime, 604500);
    // Rebuilding a set from the DTO restores all nine services.
    FoundServices back(dto, scripted({7}));
    EXPECT_EQ(back.getAllServices().size(), 9u);
    EXPECT_EQ(dto.local.size(), 6u);
    EXPECT_EQ(dto.remote.size(), 3u);
}

} // namespace
