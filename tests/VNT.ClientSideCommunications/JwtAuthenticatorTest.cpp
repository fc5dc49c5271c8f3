// The bearer authenticator over a scripted token client: what each call
// takes from the shared cache folder, what it asks for, and what its
// refresh thread renews and removes, on a clock and random draws the tests
// set.
#include "JwtAuthenticator.h"
#include "DirectoryKeyValueStorage.h"
#include "OAuth2Exception.h"
#include "Service.h"
#include "ServiceRequest.h"
#include "StorageTestSupport.h"
#include "TempDir.h"
#include "ZVCoreTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace VNT::ClientCommunications;
using namespace std::chrono_literals;
using std::chrono::system_clock;
using VNT::Cancellation::Token;

// The test clock's fixed starting time, counted in whole seconds since the epoch. Cached entries
// are dated relative to it.
system_clock::time_point const kStart = system_clock::time_point(std::chrono::seconds(1'700'000'000));

// A wall clock that only the test moves; read from any thread.
class TestClock
{
public:
    // Every Clock returned shares one atomic tick count, so advance on the test thread is seen by
    // the refresh thread. The ticks are system_clock::rep units.
    Clock clock()
    {
        // The shared_ptr is captured by value, so a Clock keeps the counter alive even after the
        // TestClock is gone.
        return [ticks = m_ticks] { return system_clock::time_point(system_clock::duration(ticks->load())); };
    }
    void advance(system_clock::duration step) { *m_ticks += step.count(); }

private:
    std::shared_ptr<std::atomic<system_clock::rep>> m_ticks =
        std::make_shared<std::atomic<system_clock::rep>>(kStart.time_since_epoch().count());
};

// Hands out "<service>#<n>" tokens; scripted to refuse some services or to
// hang until the caller's token is cancelled.
class ScriptedTokenClient : public IOAuth2Client
{
public:
    struct Call
    {
        // The service name and the metadata fields one GetToken call carried.
        std::string service;
        std::map<std::string, std::string> meta;
    };

    OAuth2Token GetToken(std::string const& serviceName, std::shared_ptr<IRootRequestMetaData> meta,
                         Token token) override
    {
        // Recording under the lock keeps calls() and waitFor consistent. notify_all wakes any
        // waitFor so it re-checks its predicate.
        std::unique_lock<std::mutex> lock(m_mutex);
        m_calls.push_back({serviceName, fieldsOf(meta)});
        m_changed.notify_all();
        bool const refuse = m_refused.count(serviceName) != 0;
        if (hang) {
            // Unlocks before the hang loop, so the test thread's calls() and waitFor don't block
            // while this call waits to be cancelled.
            lock.unlock();
            while (!token.isCancelled())
                std::this_thread::sleep_for(2ms);
            // Set just before throwing, so the destruction test can tell the hang ended by
            // cancellation.
            cancelledWhileHanging = true;
            token.throwExceptionIfCancelled();
        }
        if (refuse) {
            OAuth2Exception error;
            error.error = "invalid_scope";
            throw error;
        }
        OAuth2Token answer;
        answer.token_type = "Bearer";
        // The number is the count of calls recorded so far, including refused ones. For example,
        // the third call overall, if it is for idle, yields "idle#3".
        answer.access_token = serviceName + "#" + std::to_string(m_calls.size());
        answer.expires_in = 3600;
        return answer;
    }

    void refuse(std::string const& serviceName)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_refused.insert(serviceName);
    }
    std::vector<Call> calls()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    // True once the calls satisfy done, within the time.
    bool waitFor(std::function<bool(std::vector<Call> const&)> const& done, std::chrono::milliseconds time = 5s)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate is checked on entry and after every wake. The result is false if it never
        // holds within the time.
        return m_changed.wait_for(lock, time, [&] { return done(m_calls); });
    }

    std::atomic<bool> hang{false};
    std::atomic<bool> cancelledWhileHanging{false};

private:
    static std::map<std::string, std::string> fieldsOf(std::shared_ptr<IRootRequestMetaData> const& meta)
    {
        std::map<std::string, std::string> fields;
        // A null meta gives an empty field map.
        if (meta)
            meta->getAll([&](std::string const& name, std::string const& value) { fields[name] = value; });
        return fields;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Call> m_calls;
    std::set<std::string> m_refused;
};

// The id gets an "-id" suffix, while the tests read and store cache entries under the plain
// service name.
std::shared_ptr<IService> service(std::string name)
{
    ServiceDto record;
    record.id = name + "-id";
    record.serviceName = std::move(name);
    record.endpointUrl = "https://service";
    return Service::Create(record);
}

std::shared_ptr<IServiceRequest> request()
{
    auto const made = ServiceRequest::Create("GET", "/jobs", "1");
    // The root correlation id is what the first test expects to travel as the token request's
    // metadata.
    made->addHeader("SF-Root-Correlation-Id", "root-1");
    return made;
}

// The refresh thread waits the drawn numbers of steps of 10 ms (the last
// number again once they run out), or days when it must stay out of the way.
TokenRefreshTiming timing(TestClock& clock, std::vector<std::uint32_t> draws, std::chrono::milliseconds step = 10ms)
{
    // The counter is shared, so copies of the random function advance together. For example, draws
    // {50, 1} yield 50, then 1, 1, 1 and so on.
    auto const next = std::make_shared<std::size_t>(0);
    return {.clock = clock.clock(),
            .random = [draws, next] { return draws[std::min((*next)++, draws.size() - 1)]; },
            .step = step};
}
// One repeated draw with a day-long step, so no refresh round runs during a test.
TokenRefreshTiming quietTiming(TestClock& clock)
{
    return timing(clock, {719}, std::chrono::milliseconds(std::chrono::hours(24)));
}

std::string entryText(system_clock::time_point refreshed, std::string const& accessToken, std::uint64_t expiresIn,
                      std::string const& name)
{
    JwtCachedToken entry;
    // lastRefreshed is truncated to microseconds before serializing.
    entry.lastRefreshed = std::chrono::time_point_cast<std::chrono::microseconds>(refreshed);
    entry.token.access_token = accessToken;
    entry.token.expires_in = expiresIn;
    entry.servicename = name;
    return VNT::ObjectMapping::SerializeToJSON(entry);
}

std::optional<JwtCachedToken> storedEntry(std::string const& folder, std::string const& name)
{
    // An empty read is treated as no entry.
    std::string const text = DirectoryKeyValueStorage(folder).read(name);
    if (text.empty())
        return std::nullopt;
    JwtCachedToken entry;
    VNT::ObjectMapping::DeserializeFromJSON(entry, text);
    return entry;
}

class JwtAuthenticatorTest : public testing::Test
{
protected:
    // The cache folder lies inside a temp directory owned by each test.
    std::string folder() const { return m_dir.path() + "/aa_token"; }
    void store(std::string const& name, std::string const& text)
    {
        DirectoryKeyValueStorage(folder()).save(name, text);
    }

    zvtest::TempDir m_dir;
    TestClock m_clock;
    std::shared_ptr<ScriptedTokenClient> m_client = std::make_shared<ScriptedTokenClient>();
    std::shared_ptr<zvtest::RecordingLogger> m_logger = std::make_shared<zvtest::RecordingLogger>();
};

TEST_F(JwtAuthenticatorTest, TheFirstCallFetchesAndStoresTheSecondUsesTheCache)
{
    JwtAuthenticator authenticator(m_client, folder(), 10s, m_logger, quietTiming(m_clock));
    auto const first = request();
    authenticator.AddAuthentication(first, service("v1-print"), Token::none());
    // Thirty minutes on, the 3600 s token is still within its lifetime, so no second fetch
    // happens.
    m_clock.advance(30min);
    auto const second = request();
    authenticator.AddAuthentication(second, service("v1-print"), Token::none());

    EXPECT_EQ(first->getHeader("Authorization"), "Bearer v1-print#1");
    EXPECT_EQ(second->getHeader("Authorization"), "Bearer v1-print#1");
    auto const calls = m_client->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].service, "v1-print");
    // The token request belongs to the operation that needed it.
    EXPECT_EQ(calls[0].meta, (std::map<std::string, std::string>{{"SF-Root-Correlation-Id", "root-1"}}));
    auto const stored = storedEntry(folder(), "v1-print");
    ASSERT_TRUE(stored);
    // The stored refresh time is the test clock's time at the fetch, not real time.
    EXPECT_EQ(stored->getRefreshed(), kStart);
    EXPECT_EQ(stored->token.access_token, "v1-print#1");
    EXPECT_EQ(stored->servicename, "v1-print");
    // The storage computes the file name and adds a "-p" suffix. Mode 0600 means only the owner
    // may read or write.
    std::string const file = folder() + "/" + DirectoryKeyValueStorage::computeName("v1-print") + "-p";
    EXPECT_EQ(clientcommstest::modeOf(file), 0600);
}

struct CachedCase
{
    char const* name;
    std::optional<std::string> entry; // none: no entry
    std::string header;               // what the request then carries
    bool fetched;
};

class JwtAuthenticatorCacheTest : public JwtAuthenticatorTest, public testing::WithParamInterface<CachedCase>
{
};

TEST_P(JwtAuthenticatorCacheTest, UsesALiveEntryAndReplacesAnyOther)
{
    if (GetParam().entry)
        store("v1-print", *GetParam().entry);
    JwtAuthenticator authenticator(m_client, folder(), 10s, m_logger, quietTiming(m_clock));
    auto const made = request();
    authenticator.AddAuthentication(made, service("v1-print"), Token::none());

    EXPECT_EQ(made->getHeader("Authorization"), GetParam().header);
    EXPECT_EQ(m_client->calls().size(), GetParam().fetched ? 1u : 0u);
    auto const stored = storedEntry(folder(), "v1-print");
    ASSERT_TRUE(stored);
    // substr(7) drops the 7 characters of "Bearer ", so the stored token must equal the one the
    // header carries.
    EXPECT_EQ(stored->token.access_token, GetParam().header.substr(7));
}

// Live: refreshed exactly 1 h ago with a 3600 s lifetime, still used. Expired: 1 h 1 s ago,
// replaced. LargestLifetime uses the largest uint64 and must still count as live. An empty token,
// non-JSON text and an unparseable time are all refetched.
INSTANTIATE_TEST_SUITE_P(
    Entries, JwtAuthenticatorCacheTest,
    testing::Values(CachedCase{.name = "None", .entry = std::nullopt, .header = "Bearer v1-print#1", .fetched = true},
                    CachedCase{.name = "Live",
                               .entry = entryText(kStart - 1h, "cached", 3600, "v1-print"),
                               .header = "Bearer cached",
                               .fetched = false},
                    CachedCase{.name = "Expired",
                               .entry = entryText(kStart - 1h - 1s, "old", 3600, "v1-print"),
                               .header = "Bearer v1-print#1",
                               .fetched = true},
                    CachedCase{.name = "LargestLifetime",
                               .entry = entryText(kStart - 1h, "lasting", 18446744073709551615u, "v1-print"),
                               .header = "Bearer lasting",
                               .fetched = false},
                    CachedCase{.name = "EmptyToken",
                               .entry = entryText(kStart, "", 3600, "v1-print"),
                               .header = "Bearer v1-print#1",
                               .fetched = true},
                    CachedCase{
                        .name = "NotJson", .entry = "{\"token\": {", .header = "Bearer v1-print#1", .fetched = true},
                    CachedCase{.name = "BadTime",
                               .entry = R"({"lastRefreshed":"yesterday","token":{"access_token":"t","expires_in":9}})",
                               .header = "Bearer v1-print#1",
                               .fetched = true}),
    [](testing::TestParamInfo<CachedCase> const& info) { return info.param.name; });

TEST_F(JwtAuthenticatorTest, AnUnreadableEntryIsLoggedWithoutItsContent)
{
    // The JSON is cut short so it can't be parsed. The loop checks that no log line repeats the
    // token text inside it.
    store("v1-print", "{\"access_token\": \"secret-token\" ");
    {
        // The block ends the authenticator's life before the logs are read.
        JwtAuthenticator authenticator(m_client, folder(), 10s, m_logger, quietTiming(m_clock));
        authenticator.AddAuthentication(request(), service("v1-print"), Token::none());
    }
    bool warned = false;
    for (auto const& record : m_logger->records) {
        EXPECT_EQ(record.message.find("secret-token"), std::string::npos) << record.message;
        warned |= record.severity == VNT::LibraryLogger::ILogger::Warning &&
                  record.message == "Removing unreadable cached token for v1-print";
    }
    EXPECT_TRUE(warned);
}

struct FreshCase
{
    char const* name;
    std::optional<std::chrono::seconds> cachedAgo; // none: no entry
    std::string header;
};

class JwtAuthenticatorFreshTest : public JwtAuthenticatorTest, public testing::WithParamInterface<FreshCase>
{
};

TEST_P(JwtAuthenticatorFreshTest, AfterARefusalReusesOnlyATokenFetchedMomentsAgo)
{
    // An entry refreshed 5 s ago is reused, one from 15 s ago is replaced by a fetch, and with no
    // entry a fetch is made. The existing "Bearer refused" header is overwritten in every case.
    if (GetParam().cachedAgo)
        store("v1-print", entryText(kStart - *GetParam().cachedAgo, "other-process", 3600, "v1-print"));
    JwtAuthenticator authenticator(m_client, folder(), 10s, m_logger, quietTiming(m_clock));
    auto const made = request();
    made->addHeader("Authorization", "Bearer refused");

    EXPECT_TRUE(authenticator.AddFreshAuthentication(made, service("v1-print"), Token::none()));
    EXPECT_EQ(made->getHeader("Authorization"), GetParam().header);
    ASSERT_TRUE(storedEntry(folder(), "v1-print"));
    EXPECT_EQ(storedEntry(folder(), "v1-print")->token.access_token, GetParam().header.substr(7));
}

INSTANTIATE_TEST_SUITE_P(
    Entries, JwtAuthenticatorFreshTest,
    testing::Values(FreshCase{.name = "FetchedFiveSecondsAgo", .cachedAgo = 5s, .header = "Bearer other-process"},
                    FreshCase{.name = "FetchedFifteenSecondsAgo", .cachedAgo = 15s, .header = "Bearer v1-print#1"},
                    FreshCase{.name = "NoEntry", .cachedAgo = std::nullopt, .header = "Bearer v1-print#1"}),
    [](testing::TestParamInfo<FreshCase> const& info) { return info.param.name; });

TEST_F(JwtAuthenticatorTest, ARefusedTokenRequestReachesTheCallerAndStoresNothing)
{
    // The refusal is set before the first call, so the OAuth2Exception reaches the caller, no
    // header is added and nothing is stored.
    m_client->refuse("v1-print");
    JwtAuthenticator authenticator(m_client, folder(), 10s, m_logger, quietTiming(m_clock));
    auto const made = request();
    try {
        authenticator.AddAuthentication(made, service("v1-print"), Token::none());
        FAIL() << "no exception";
    } catch (OAuth2Exception const& error) {
        EXPECT_STREQ(error.what(), "invalid_scope");
    }
    EXPECT_EQ(made->getHeader("Authorization"), "");
    EXPECT_FALSE(storedEntry(folder(), "v1-print"));
}

TEST_F(JwtAuthenticatorTest, TheRefreshThreadRenewsOnlyTokensUsedSinceItsLastRound)
{
    store("idle", entryText(kStart, "idle-token", 3600, "idle"));
    store("unused", entryText(kStart, "unused-token", 3600, "unused"));
    {
        // The first round comes after the three calls, the next ones soon.
        JwtAuthenticator authenticator(m_client, folder(), 10s, m_logger, timing(m_clock, {50, 1}));
        // refused-later is fetched as #1 before refusals start. Next, v1-print gets #2, and idle
        // is served from its stored entry with no call. The rounds then renew idle as #3, try
        // refused-later as #4 and are refused, and renew v1-print as #5.
        authenticator.AddAuthentication(request(), service("refused-later"), Token::none());
        m_client->refuse("refused-later");
        authenticator.AddAuthentication(request(), service("v1-print"), Token::none());
        authenticator.AddAuthentication(request(), service("idle"), Token::none());
        // Waits for five calls. Leaving the block destroys the authenticator, so no later round
        // adds calls.
        ASSERT_TRUE(m_client->waitFor([](auto const& calls) { return calls.size() == 5; }));
    }
    auto const calls = m_client->calls();
    ASSERT_EQ(calls.size(), 5u);
    std::map<std::string, std::string> const infrastructure{{"SF-Root-Request-Is-Infrastructure", "true"},
                                                            {"SF-Root-Request-Type", "UpdateJwtToken"}};
    std::vector<std::string> refreshed;
    for (std::size_t index = 2; index < calls.size(); ++index) {
        EXPECT_EQ(calls[index].meta, infrastructure);
        refreshed.push_back(calls[index].service);
    }
    EXPECT_EQ(refreshed, (std::vector<std::string>{"idle", "refused-later", "v1-print"}));
    EXPECT_EQ(storedEntry(folder(), "idle")->token.access_token, "idle#3");
    // A refused refresh leaves the earlier entry in place.
    EXPECT_EQ(storedEntry(folder(), "refused-later")->token.access_token, "refused-later#1");
    EXPECT_EQ(storedEntry(folder(), "v1-print")->token.access_token, "v1-print#5");
    // unused was never requested, so it is never refreshed.
    EXPECT_EQ(storedEntry(folder(), "unused")->token.access_token, "unused-token");
    bool warned = false;
    for (auto const& record : m_logger->records)
        warned |= record.message == "Caught exception 'invalid_scope' when trying to refresh token for refused-later";
    EXPECT_TRUE(warned);
}

TEST_F(JwtAuthenticatorTest, TheRefreshThreadRemovesExpiredAndUnreadableEntries)
{
    store("expired", entryText(kStart - 2h, "old", 3600, "expired"));
    store("live", entryText(kStart, "new", 3600, "live"));
    store("corrupt", "[1, 2");
    // Draw {1} means a round every 10 ms. The loop polls for up to 5 s until the 2-hour-old entry
    // and the corrupt one are both gone.
    JwtAuthenticator authenticator(m_client, folder(), 10s, m_logger, timing(m_clock, {1}));
    auto const deadline = std::chrono::steady_clock::now() + 5s;
    while ((storedEntry(folder(), "expired") || !DirectoryKeyValueStorage(folder()).read("corrupt").empty()) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);

    EXPECT_FALSE(storedEntry(folder(), "expired"));
    EXPECT_EQ(DirectoryKeyValueStorage(folder()).read("corrupt"), "");
    ASSERT_TRUE(storedEntry(folder(), "live"));
    EXPECT_EQ(storedEntry(folder(), "live")->token.access_token, "new");
}

TEST_F(JwtAuthenticatorTest, DestructionCancelsARefreshInFlightAndJoinsAtOnce)
{
    // Draw {2} puts the first round 20 ms away. Once hang is set, the refresh call blocks; waiting
    // for the second call ensures it is in flight before destruction.
    auto authenticator = std::make_unique<JwtAuthenticator>(m_client, folder(), 10s, m_logger, timing(m_clock, {2}));
    authenticator->AddAuthentication(request(), service("v1-print"), Token::none());
    m_client->hang = true;
    ASSERT_TRUE(m_client->waitFor([](auto const& calls) { return calls.size() == 2; }));

    auto const started = std::chrono::steady_clock::now();
    // Destruction is expected within 1 s, with the hanging call cancelled and no third call sent.
    authenticator.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    EXPECT_TRUE(m_client->cancelledWhileHanging);
    EXPECT_EQ(m_client->calls().size(), 2u);
}

TEST_F(JwtAuthenticatorTest, DestructionDuringALongWaitIsImmediateAndSendsNothing)
{
    // With quiet timing, destruction during the day-long wait returns at once, and only the first
    // fetch was ever sent.
    auto authenticator = std::make_unique<JwtAuthenticator>(m_client, folder(), 10s, m_logger, quietTiming(m_clock));
    authenticator->AddAuthentication(request(), service("v1-print"), Token::none());
    auto const started = std::chrono::steady_clock::now();
    authenticator.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    EXPECT_EQ(m_client->calls().size(), 1u);
}

} // namespace
