/*
 * Tests the keychain cache of a verified login. ZVLoginCache stores the primary and secondary IDs
 * with account and type as XML-escaped item data under a service named after the accounting
 * server, reads them back, and on a later job logs in with them. FakeJob stands for the job: it
 * names the server, holds the setup state, records each Login call, returns a scripted answer and
 * records the account charged or logged in. Each test gets its own HOME so the keychain starts
 * empty, turns cached logins on in SetUp and checks that no ID reaches the trace file.
 */
#include "ZVLoginCache.h"
#include "MacUtilTestSupport.h"
#include "SecKeychainItem.h"
#include "SuiteRoot.h"
#include "TempDir.h"
#include "ZVZarvelinOfficePrefs.h"
#include "zvCFStringUtils.h"
#include "zvMachineIdentity.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using zvtest::newString;

// The password's "&", "<" and ">" force escaping in the stored data; expectNoSecretTraced looks
// for it both plain and escaped.
constexpr char kPrimary[] = "jdoe-7731";
constexpr char kPassword[] = "pw&<rd>";

zvCFRef<CFStringRef> cf(char const* text)
{
    return zvCFRef<CFStringRef>(zvCFAssume, newString(text));
}

// A failed zvGetUTF8String shows as "(none)" in a comparison, not as an empty string.
std::string textOf(CFStringRef text)
{
    std::string bytes;
    return zvGetUTF8String(text, bytes) ? bytes : "(none)";
}

using Accounts = std::vector<std::pair<char const*, char const*>>;

// The server's answer to a login, scripted by the test.
struct LoginAnswer
{
    // A non-zero transport (70081 in the table) is a failed connection; absent accounts means no
    // array in the answer, while an empty list means the IDs were rejected.
    int transport = 0;
    unsigned errorCode = 0;
    std::optional<Accounts> accounts;
};

// Returns a new array the caller releases; each item carries "name" and "valtype".
CFArrayRef createAccounts(Accounts const& accounts)
{
    CFMutableArrayRef const array = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    for (auto const& [name, type] : accounts) {
        CFMutableDictionaryRef const item =
            CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
        CFDictionarySetValue(item, CFSTR("name"), cf(name).get());
        CFDictionarySetValue(item, CFSTR("valtype"), cf(type).get());
        CFArrayAppendValue(array, item);
        // The array retains the item through kCFTypeArrayCallBacks, so this release leaves the
        // array as its only owner.
        CFRelease(item);
    }
    return array;
}

class FakeJob final : public ZVLoginCacheJobIf
{
public:
    CFStringRef AccountingServerName() const override { return server.get(); }
    int SetupState() const override { return setupState; }
    void SetSetupState(int state) override { setupState = state; }
    void SetAccount(CFStringRef account, CFStringRef type) override { charged = {textOf(account), textOf(type)}; }
    void SetLogin(CFStringRef account, CFStringRef type) override { loggedIn = {textOf(account), textOf(type)}; }
    // Records the IDs it was asked with, then hands back the scripted answer, building a new
    // accounts array on each call.
    int Login(CFStringRef primary, CFStringRef secondary, CFArrayRef& accounts, unsigned& errorCode) override
    {
        logins.emplace_back(textOf(primary), textOf(secondary));
        accounts = answer.accounts ? createAccounts(*answer.accounts) : nullptr;
        errorCode = answer.errorCode;
        return answer.transport;
    }

    // The server name is part of the keychain service, so another name finds no cached item.
    zvCFRef<CFStringRef> server = cf("acct.example.com");
    int setupState = 0;
    LoginAnswer answer;
    std::vector<std::pair<std::string, std::string>> logins;
    std::optional<std::pair<std::string, std::string>> charged;
    std::optional<std::pair<std::string, std::string>> loggedIn;
};

// Each test: a home of its own (keychain, preferences), the shared
// preferences read from an empty product tree, traces to a file.
class ZVLoginCacheTest : public zvtest::MacTraceTest
{
protected:
    static void SetUpTestSuite() { root.set(); }
    static void TearDownTestSuite() { root.reset(); }
    void SetUp() override
    {
        MacTraceTest::SetUp();
        // Cached logins are on in every test unless one turns them off; TearDown turns them off so
        // the setting does not outlast the suite.
        ZVZarvelinOfficePrefs::zvSetUseCachedLogin(true);
    }
    void TearDown() override
    {
        ZVZarvelinOfficePrefs::zvSetUseCachedLogin(false);
        MacTraceTest::TearDown();
    }

    // Stores the login of kPrimary and kPassword for account and type.
    int cacheLogin(char const* account, char const* type)
    {
        FakeJob job;
        // A fresh FakeJob always names acct.example.com, so every item stored here lies under that
        // server's service.
        return ZVLoginCache(job).zvCacheLogin(cf(kPrimary).get(), cf(kPassword).get(), cf(account).get(),
                                              cf(type).get());
    }
    // The item's data as another program would find it in the keychain.
    std::string itemData() const
    {
        std::string user;
        zvGetProcessUserName(user);
        // The service and account must match those ZVLoginCache writes for acct.example.com and
        // the process user; otherwise this reads "(none)".
        std::string const service = "ZarvelinLoginController:acct.example.com";
        UInt32 length = 0;
        void* data = nullptr;
        if (SecKeychainFindGenericPassword(nullptr, static_cast<UInt32>(service.size()), service.data(),
                                           static_cast<UInt32>(user.size()), user.data(), &length, &data,
                                           nullptr) != errSecSuccess)
            return "(none)";
        // The length comes from the keychain, not a terminator; the buffer is copied before it is
        // freed.
        std::string const text(static_cast<char const*>(data), length);
        SecKeychainItemFreeContent(nullptr, data);
        return text;
    }
    // No ID of the cached login in any trace record.
    void expectNoSecretTraced() const
    {
        // An empty trace would pass the searches trivially, hence the non-empty check first.
        std::string const traces = zvtest::readAll(path);
        EXPECT_FALSE(traces.empty());
        for (char const* secret : {kPrimary, kPassword, "pw&amp;"})
            EXPECT_EQ(traces.find(secret), std::string::npos) << secret;
    }

    zvtest::TempDir home;
    // Declared after home, so the folder exists before HOME points at it.
    zvtest::ScopedEnv homeEnv{"HOME", home.path().c_str()};
    static inline zvtest::SuiteRoot root;
};

TEST_F(ZVLoginCacheTest, AVerifiedLoginRoundTripsThroughTheKeychainAlone)
{
    // "&", "<" and ">" in the account check that the stored data is escaped.
    ASSERT_EQ(cacheLogin("Sales & <Ops>", "2"), errSecSuccess);
    EXPECT_TRUE(traced("[ZVLoginCache::zvCacheLogin] Adding keychain item."));
    EXPECT_EQ(itemData(), "<pd><p1>jdoe-7731</p1><p2>pw&amp;&lt;rd&gt;</p2>"
                          "<acn>Sales &amp; &lt;Ops&gt;</acn><act>2</act></pd>");
    EXPECT_EQ(std::filesystem::status(home.file("Library/Keychains/login.keychain")).permissions(),
              std::filesystem::perms(0600));
    // The login lives in the keychain only; no file is written under the home's configuration.
    EXPECT_FALSE(std::filesystem::exists(home.file(".config/zarvelin")));

    FakeJob job;
    ZVLoginCache cache(job);
    // A new cache reads the login from the keychain, not from the cache that stored it.
    ASSERT_TRUE(cache.zvGetLoginFromKeychain());
    EXPECT_EQ(textOf(cache.CachedLogin().p1.get()), kPrimary);
    EXPECT_EQ(textOf(cache.CachedLogin().p2.get()), kPassword);
    EXPECT_EQ(textOf(cache.CachedLogin().acn.get()), "Sales & <Ops>");
    EXPECT_EQ(textOf(cache.CachedLogin().act.get()), "2");

    // The item found is the one updated.
    ASSERT_EQ(cache.zvCacheLogin(cf(kPrimary).get(), cf(kPassword).get(), cf("Marketing").get(), cf("3").get()),
              errSecSuccess);
    // The "Updating" trace shows that the item zvGetLoginFromKeychain found is rewritten, not
    // added again.
    EXPECT_TRUE(traced("[ZVLoginCache::zvCacheLogin] Updating keychain item."));
    EXPECT_NE(itemData().find("<acn>Marketing</acn><act>3</act>"), std::string::npos);

    // A job that did not find the item cannot add it twice; it goes on with
    // the values it was given.
    FakeJob other;
    // This cache never read the keychain, so it tries to add and gets errSecDuplicateItem, yet its
    // CachedLogin holds "Other" while the item keeps "Marketing".
    ZVLoginCache second(other);
    EXPECT_EQ(second.zvCacheLogin(cf(kPrimary).get(), cf(kPassword).get(), cf("Other").get(), cf("1").get()),
              errSecDuplicateItem);
    EXPECT_EQ(textOf(second.CachedLogin().acn.get()), "Other");
    EXPECT_NE(itemData().find("<acn>Marketing</acn>"), std::string::npos);
    expectNoSecretTraced();
}

TEST_F(ZVLoginCacheTest, WithCachedLoginsOffNothingIsStoredOrUsed)
{
    ZVZarvelinOfficePrefs::zvSetUseCachedLogin(false);
    // With caching off nothing is stored, and the Keychains folder is never even made.
    EXPECT_EQ(cacheLogin("Sales", "2"), 0);
    EXPECT_FALSE(std::filesystem::exists(home.file("Library/Keychains")));

    FakeJob job;
    EXPECT_FALSE(ZVLoginCache(job).zvCachedLoginOk());
    EXPECT_TRUE(traced("[ZVLoginCache::zvCachedLoginOk] Login cache mode is off."));
    // The server is not asked, so the user sees the prompt.
    EXPECT_TRUE(job.logins.empty());
}

TEST_F(ZVLoginCacheTest, NoItemForThisServerMeansThePrompt)
{
    ASSERT_EQ(cacheLogin("Sales", "2"), errSecSuccess);
    FakeJob job;
    // The item was stored under acct.example.com, so this server's lookup finds nothing.
    job.server = cf("other.example.com");
    EXPECT_FALSE(ZVLoginCache(job).zvCachedLoginOk());
    EXPECT_TRUE(traced("[ZVLoginCache::zvCachedLoginOk] Login not found in cache."));
    EXPECT_TRUE(job.logins.empty());
    EXPECT_FALSE(job.charged);
}

TEST_F(ZVLoginCacheTest, TheServersAnswerDecidesBetweenLoginChargeAndPrompt)
{
    using Pair = std::pair<std::string, std::string>;
    // The accounts of an answer, apart from the table: g++ 12 at -O3 takes
    // an optional vector inside the table's elements for uninitialised.
    Accounts const twoAccounts{{"Marketing", "3"}, {"Other", "1"}};
    // Empty: the IDs were rejected; a null pointer in a case: no accounts in the answer.
    Accounts const noAccounts;
    struct Answer
    {
        int transport;
        unsigned errorCode;
        Accounts const* accounts; // null: none in the answer
    };
    // Accounts given: log in with the first. Database down or unreachable: charge the cached
    // account and mark the server unavailable. Rejected IDs or another error code: return false,
    // so the prompt follows. Already unavailable: charge without asking.
    struct Case
    {
        char const* name;
        int setupState;
        Answer answer;
        bool result;
        bool asked;
        std::optional<Pair> loggedIn;
        std::optional<Pair> charged;
        int stateAfter;
        char const* storedAccount;
    } const cases[] = {
        {"account given", 0, {0, 0, &twoAccounts}, true, true, Pair{"Marketing", "3"}, std::nullopt, 0, "Marketing"},
        {"database down",
         0,
         {0, ZVLoginCache::kErrorDatabaseDown, nullptr},
         true,
         true,
         std::nullopt,
         Pair{"Sales", "2"},
         kZVSetupStateServerUnavailable,
         "Sales"},
        {"server unreachable",
         0,
         {70081, 999, nullptr},
         true,
         true,
         std::nullopt,
         Pair{"Sales", "2"},
         kZVSetupStateServerUnavailable,
         "Sales"},
        {"IDs rejected", 0, {0, 0, &noAccounts}, false, true, std::nullopt, std::nullopt, 0, "Sales"},
        {"other server error", 0, {0, 12, nullptr}, false, true, std::nullopt, std::nullopt, 0, "Sales"},
        {"already unavailable",
         kZVSetupStateServerUnavailable,
         {0, 0, nullptr},
         true,
         false,
         std::nullopt,
         Pair{"Sales", "2"},
         kZVSetupStateServerUnavailable,
         "Sales"},
    };
    for (Case const& c : cases) {
        // A fresh HOME per case, so the item one case stores cannot collide with the next case's
        // errSecDuplicateItem.
        zvtest::TempDir caseHome;
        zvtest::ScopedEnv caseHomeEnv("HOME", caseHome.path().c_str());
        ASSERT_EQ(cacheLogin("Sales", "2"), errSecSuccess) << c.name;
        FakeJob job;
        job.setupState = c.setupState;
        job.answer = {c.answer.transport, c.answer.errorCode,
                      c.answer.accounts != nullptr ? std::optional(*c.answer.accounts) : std::nullopt};
        EXPECT_EQ(ZVLoginCache(job).zvCachedLoginOk(), c.result) << c.name;
        // The server is asked, once, with the cached IDs only while the setup state is not already
        // unavailable.
        std::vector<Pair> const asked = c.asked ? std::vector<Pair>{{kPrimary, kPassword}} : std::vector<Pair>{};
        EXPECT_EQ(job.logins, asked) << c.name;
        EXPECT_EQ(job.loggedIn, c.loggedIn) << c.name;
        EXPECT_EQ(job.charged, c.charged) << c.name;
        EXPECT_EQ(job.setupState, c.stateAfter) << c.name;
        // In the "account given" case the first account, Marketing, replaces Sales in the stored
        // item; every other case leaves Sales.
        EXPECT_NE(itemData().find(std::string("<acn>") + c.storedAccount + "</acn>"), std::string::npos) << c.name;
    }
    expectNoSecretTraced();
}

} // namespace
