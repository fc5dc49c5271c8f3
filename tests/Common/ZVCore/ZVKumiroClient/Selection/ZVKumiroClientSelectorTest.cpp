/*
 * Checks how the selector picks between the legacy client and the gateway by looking services up
 * in a fake directory. Selection wires the selector to the service-name derivation, a fake
 * directory, an FQDN map, a recorded server-id query and a clock held in an atomic. The table test
 * runs one call per case on a fresh Selection. It then compares the directory keys tried, the id
 * queries made and the ServiceId left in the settings. The later tests move the clock to check how
 * long verdicts and failures are cached, and whether threads share the cache.
 */
#include "ZVKumiroClientSelector.h"

#include "FakeDirectory.h"
#include "TraceFileFixture.h"
#include "ZVServiceSelectionNames.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

namespace {

using selectiontest::FakeDirectory;
using selectiontest::Listing;

// The selector over a fake directory, fixed name look-ups and a clock the
// test moves.
class Selection
{
public:
    // selector is declared last, so directory, fqdns, serviceIdAnswer, askedForId and now are all
    // built before it; moving it up would hand the selector a null directory and lambdas reading
    // unbuilt members.
    Selection()
        : directory(std::make_shared<FakeDirectory>()),
          selector(
              deriveZarvelinServiceName, directory,
              [this](std::string const& host) {
                  // An unmapped host comes back unchanged, so a test gets a different FQDN only by
                  // filling fqdns, e.g. "yal" to "yal.corp.example".
                  auto const found = fqdns.find(host);
                  return found != fqdns.end() ? found->second : host;
              },
              [this](ZVKumiroConnectionParametersIf const& settings) {
                  // Each server query is logged as "server serviceName", e.g. "yal v1-zvyal", for
                  // the cases' askedForId; the default empty answer acts as no id told.
                  askedForId.push_back(std::string(settings.Server()) + " " + settings.ServiceName());
                  return serviceIdAnswer;
              },
              [this] { return now.load(); })
    {
    }

    std::shared_ptr<FakeDirectory> directory;
    std::map<std::string, std::string> fqdns;
    std::string serviceIdAnswer;
    std::vector<std::string> askedForId;
    // Counts seconds: the tests add 299 then 1 to land just short of and exactly on the
    // five-minute limit.
    std::atomic<long> now{1000000};
    ZVKumiroClientSelector selector;
};

// The defaults describe gateway-ready settings (yal.example.com, port 2910, protocols 16), so each
// case lists only what differs. made and askedForId are the expected lookups in order. An empty
// serviceIdAfter means the supplied serviceId must stay unchanged.
struct SelectionCase
{
    char const* name = "";
    char const* server = "yal.example.com";
    unsigned short port = 2910;
    // 16 is the gateway logon method: the first case drops it to 1 and gets legacy with no lookup
    // at all.
    unsigned long protocols = 16;
    char const* serviceName = "";
    char const* serviceId = "";
    bool forceLegacy = false;
    // Keys are "name service@host" or "id someid", the same strings the directory reports in
    // made().
    std::map<std::string, Listing> listings = {};
    std::map<std::string, std::string> fqdns = {};
    char const* serviceIdAnswer = "";
    bool legacy = true;
    std::vector<std::string> made = {};
    std::vector<std::string> askedForId = {};
    char const* serviceIdAfter = "";
};

// A listing needs a non-empty certificate to win the gateway; kNoCertificate is found but still
// leaves the client legacy.
Listing const kGateway{.certificate = "MIIB-endpoint", .id = "svc-found"};
Listing const kNoCertificate{.certificate = "", .id = "svc-plain"};

// Lookup order as traced by the cases: a short host is tried as given, then the server is asked
// for an id, then that id, then its FQDN. A host with dots is tried as given, then asked, then by
// its first label. The host is lowercased first, so "YAL.Example.COM" is looked up as
// yal.example.com. Port 8080 without a service name derives an empty name and makes no lookup,
// even though "name @yal.example.com" is listed.
std::vector<SelectionCase> const kCases = {
    {.name = "settings without the gateway logon method stay legacy without discovery",
     .protocols = 1,
     .listings = {{"name v1-zvyal@yal.example.com", kGateway}},
     .legacy = true},
    {.name = "the message layer's forced legacy skips discovery",
     .forceLegacy = true,
     .listings = {{"name v1-zvyal@yal.example.com", kGateway}},
     .legacy = true},
    {.name = "a service with a certificate under the given name takes the gateway",
     .server = "YAL.Example.COM",
     .listings = {{"name v1-zvyal@yal.example.com", kGateway}},
     .legacy = false,
     .made = {"name v1-zvyal@yal.example.com"},
     .serviceIdAfter = "svc-found"},
    {.name = "a known supplied id is used first",
     .serviceId = "svc-7",
     .listings = {{"id svc-7", {.certificate = "MIIB", .id = "svc-7"}}, {"name v1-zvyal@yal.example.com", kGateway}},
     .legacy = false,
     .made = {"id svc-7"},
     .serviceIdAfter = "svc-7"},
    {.name = "an unknown supplied id falls through to the name",
     .serviceId = "gone",
     .listings = {{"name v1-zvyal@yal.example.com", kGateway}},
     .legacy = false,
     .made = {"id gone", "name v1-zvyal@yal.example.com"},
     .serviceIdAfter = "svc-found"},
    {.name = "a short name is tried as given, then by asking the server, then as its FQDN",
     .server = "yal",
     .listings = {{"name v1-zvyal@yal.corp.example", kGateway}},
     .fqdns = {{"yal", "yal.corp.example"}},
     .legacy = false,
     .made = {"name v1-zvyal@yal", "name v1-zvyal@yal.corp.example"},
     .askedForId = {"yal v1-zvyal"},
     .serviceIdAfter = "svc-found"},
    {.name = "the id the server tells is looked up before the FQDN",
     .server = "yal",
     .listings = {{"id svc-4", {.certificate = "MIIB", .id = "svc-4"}}, {"name v1-zvyal@yal.corp.example", kGateway}},
     .fqdns = {{"yal", "yal.corp.example"}},
     .serviceIdAnswer = "svc-4",
     .legacy = false,
     .made = {"name v1-zvyal@yal", "id svc-4"},
     .askedForId = {"yal v1-zvyal"},
     .serviceIdAfter = "svc-4"},
    {.name = "an FQDN is tried as given, then by id, then by its short name",
     .server = "yal.corp.example",
     .port = 2938,
     .listings = {{"name v1-zvvok@yal", kGateway}},
     .legacy = false,
     .made = {"name v1-zvvok@yal.corp.example", "name v1-zvvok@yal"},
     .askedForId = {"yal.corp.example v1-zvvok"},
     .serviceIdAfter = "svc-found"},
    {.name = "a service without an endpoint certificate stays legacy",
     .listings = {{"name v1-zvyal@yal.example.com", kNoCertificate}},
     .legacy = true,
     .made = {"name v1-zvyal@yal.example.com"}},
    {.name = "a port outside the table without a service name stays legacy",
     .port = 8080,
     .listings = {{"name @yal.example.com", kGateway}},
     .legacy = true},
    {.name = "an explicit service name serves any port",
     .port = 8080,
     .serviceName = "v1-custom",
     .listings = {{"name v1-custom@yal.example.com", kGateway}},
     .legacy = false,
     .made = {"name v1-custom@yal.example.com"},
     .serviceIdAfter = "svc-found"},
    {.name = "nothing found under any name stays legacy",
     .server = "yal",
     .fqdns = {{"yal", "yal.corp.example"}},
     .legacy = true,
     .made = {"name v1-zvyal@yal", "name v1-zvyal@yal.corp.example"},
     .askedForId = {"yal v1-zvyal"}},
};

TEST(ZVKumiroClientSelector, ChoosesTheTransportByDiscovery)
{
    // A fresh Selection per case keeps one case's cached verdicts from answering the next.
    for (SelectionCase const& c : kCases) {
        SCOPED_TRACE(c.name);
        Selection selection;
        for (auto const& [key, listing] : c.listings)
            selection.directory->set(key, listing);
        selection.fqdns = c.fqdns;
        selection.serviceIdAnswer = c.serviceIdAnswer;
        ZVKumiroConnectionParameters settings(c.server, c.port);
        settings.AuthenticationProtocols(c.protocols).ServiceName(c.serviceName).ServiceId(c.serviceId);
        settings.ForceLegacyClient(c.forceLegacy);

        EXPECT_EQ(selection.selector.useLegacyClient(settings), c.legacy);
        EXPECT_EQ(selection.directory->made(), c.made);
        EXPECT_EQ(selection.askedForId, c.askedForId);
        // Legacy cases leave serviceIdAfter empty, so the expectation falls back to the supplied
        // id, e.g. "" for an unchanged setting.
        EXPECT_EQ(settings.ServiceId(), c.serviceIdAfter[0] != '\0' ? c.serviceIdAfter : c.serviceId);
    }
}

// Leaves the logon methods at their default; the tests below get a gateway verdict with it, so the
// default allows discovery.
ZVKumiroConnectionParameters yalSettings(char const* server = "yal")
{
    return ZVKumiroConnectionParameters(server, 2910);
}

TEST(ZVKumiroClientSelector, KeepsALegacyVerdictForFiveMinutes)
{
    Selection selection;
    ZVKumiroConnectionParameters settings = yalSettings();
    ASSERT_TRUE(selection.selector.useLegacyClient(settings));
    ASSERT_FALSE(selection.directory->made().empty());

    // The directory now knows the service, but the verdict stands.
    selection.directory->set("name v1-zvyal@yal", kGateway);
    // forget clears what made() and searched() recorded, so the checks below see only calls made
    // after this point.
    selection.directory->forget();
    // At 299 seconds the legacy verdict still holds and nothing is looked up; at 300 it expires
    // and the name is tried again.
    selection.now += 299;
    EXPECT_TRUE(selection.selector.useLegacyClient(settings));
    EXPECT_TRUE(selection.directory->made().empty());

    selection.now += 1;
    EXPECT_FALSE(selection.selector.useLegacyClient(settings));
    EXPECT_EQ(selection.directory->made(), std::vector<std::string>{"name v1-zvyal@yal"});
}

// made() and searched() are checked apart: after an hour nothing is set up anew, yet the one
// cached lookup searches once more and now finds the certificate.
TEST(ZVKumiroClientSelector, RunsACachedFinderAgainOnEveryCall)
{
    Selection selection;
    selection.directory->set("name v1-zvyal@yal", kNoCertificate);
    ZVKumiroConnectionParameters settings = yalSettings();
    ASSERT_TRUE(selection.selector.useLegacyClient(settings));

    // The service gets its certificate: the cached finder sees it at once.
    selection.directory->set("name v1-zvyal@yal", kGateway);
    selection.directory->forget();
    selection.now += 3600;
    EXPECT_FALSE(selection.selector.useLegacyClient(settings));
    EXPECT_TRUE(selection.directory->made().empty());
    EXPECT_EQ(selection.directory->searched(), std::vector<std::string>{"name v1-zvyal@yal"});
    EXPECT_EQ(settings.ServiceId(), "svc-found");
}

TEST(ZVKumiroClientSelector, StartsOverWhenTheCachedFinderFindsNothing)
{
    Selection selection;
    selection.directory->set("name v1-zvyal@yal", kGateway);
    ZVKumiroConnectionParameters first = yalSettings();
    ASSERT_FALSE(selection.selector.useLegacyClient(first));

    // found = false makes the cached name vanish, so selection runs the whole order again and
    // lands on the FQDN listing.
    selection.directory->set("name v1-zvyal@yal", Listing{.found = false});
    selection.directory->set("name v1-zvyal@yal.corp.example", Listing{.certificate = "MIIB", .id = "svc-moved"});
    selection.fqdns = {{"yal", "yal.corp.example"}};
    selection.directory->forget();
    ZVKumiroConnectionParameters second = yalSettings();
    EXPECT_FALSE(selection.selector.useLegacyClient(second));
    EXPECT_EQ(selection.directory->made(),
              (std::vector<std::string>{"name v1-zvyal@yal", "name v1-zvyal@yal.corp.example"}));
    EXPECT_EQ(second.ServiceId(), "svc-moved");
}

// A throwing directory makes the call throw CommunicationsError; for 29 seconds the same settings
// rethrow without a new search, and at 30 they search again.
TEST(ZVKumiroClientSelector, RemembersADiscoveryFailureForThirtySeconds)
{
    Selection selection;
    selection.directory->set("name v1-zvyal@yal", Listing{.fails = true});
    ZVKumiroConnectionParameters settings = yalSettings();
    EXPECT_THROW(selection.selector.useLegacyClient(settings), VNT::ClientCommunications::CommunicationsError);
    ASSERT_EQ(selection.directory->searched().size(), 1U);

    selection.now += 29;
    EXPECT_THROW(selection.selector.useLegacyClient(settings), VNT::ClientCommunications::CommunicationsError);
    EXPECT_EQ(selection.directory->searched().size(), 1U) << "asked the directory again too soon";

    // Other settings are not held back by it.
    ZVKumiroConnectionParameters other = yalSettings("vok");
    // "vok" has no listing, so it gets a plain legacy verdict while yal's failure is still
    // remembered.
    EXPECT_TRUE(selection.selector.useLegacyClient(other));

    selection.directory->set("name v1-zvyal@yal", kGateway);
    selection.directory->forget();
    selection.now += 1;
    EXPECT_FALSE(selection.selector.useLegacyClient(settings));
    EXPECT_EQ(selection.directory->searched(), std::vector<std::string>{"name v1-zvyal@yal"});
}

TEST(ZVKumiroClientSelector, ThreadsShareTheCache)
{
    Selection selection;
    selection.directory->set("name v1-zvyal@yal", kGateway);
    std::vector<std::thread> threads;
    std::atomic<int> gateway{0};
    // Four threads each making 50 calls must all see the gateway with svc-found, so the expected
    // total is 4 x 50 = 200.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                ZVKumiroConnectionParameters settings = yalSettings();
                if (!selection.selector.useLegacyClient(settings) && settings.ServiceId() == "svc-found")
                    ++gateway;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(gateway.load(), 200);
}

TEST(ZVKumiroClientSelectorForced, GivesItsVerdictForAnySettings)
{
    // The forced selector answers its fixed verdict both for settings that force legacy and for
    // settings with no logon method.
    for (bool const legacy : {true, false}) {
        ZVKumiroClientSelectorForced selector(legacy);
        ZVKumiroConnectionParameters local("localhost", 2910);
        local.ForceLegacyClient(true);
        ZVKumiroConnectionParameters plain("yal", 8080);
        plain.AuthenticationProtocols(0);
        EXPECT_EQ(selector.useLegacyClient(local), legacy);
        EXPECT_EQ(selector.useLegacyClient(plain), legacy);
    }
}

class ZVKumiroClientSelectorTrace : public zvtest::TraceFileTest
{
};

// A forced verdict traces a WARN line and a discovered legacy verdict an INFO line. The repeated
// call on "outside" is answered from the cache and must add nothing, so exactly two lines are
// expected.
TEST_F(ZVKumiroClientSelectorTrace, TracesEveryLegacyVerdictThatWasNotCached)
{
    Selection selection;
    ZVKumiroConnectionParameters local("localhost", 2910);
    local.ForceLegacyClient(true);
    ZVKumiroConnectionParameters outside("yal", 8080);
    ASSERT_TRUE(selection.selector.useLegacyClient(local));
    ASSERT_TRUE(selection.selector.useLegacyClient(outside));
    ASSERT_TRUE(selection.selector.useLegacyClient(outside)); // cached: no line

    std::vector<std::pair<std::string, std::string>> seen;
    for (zvtest::TraceLine const& line : lines())
        seen.emplace_back(line.level, line.message);
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{
                        {"WARN ", "Forced to use legacy client with system passphrase for localhost:2910"},
                        {"INFO ", "Using legacy client with system passphrase for yal:8080"},
                    }));
}

} // namespace
