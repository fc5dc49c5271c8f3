#include "SecKeychainItem.h"
#include "CFString.h"
#include "HostileFile.h"
#include "ScopedEnv.h"
#include "SecTestSupport.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using zvtest::Owned;

constexpr char kService[] = "ZarvelinLoginController:acct.example";
constexpr char kSecret[] = "<pd><p1>jdoe</p1><p2>p&amp;ss&lt;w</p2></pd>";

OSStatus add(CFTypeRef keychain, std::string const& account, std::string const& secret,
             Owned<SecKeychainItemRef>* item = nullptr)
{
    SecKeychainItemRef made = nullptr;
    OSStatus const status = SecKeychainAddGenericPassword(
        static_cast<SecKeychainRef>(const_cast<void*>(keychain)), sizeof kService - 1, kService,
        static_cast<UInt32>(account.size()), account.data(), static_cast<UInt32>(secret.size()), secret.data(),
        item != nullptr ? &made : nullptr);
    if (item != nullptr)
        item->reset(made);
    return status;
}

// The secret found for the account, or the status when there is none.
struct Found
{
    OSStatus status;
    std::string secret;
};

Found find(CFTypeRef keychain, std::string const& account, Owned<SecKeychainItemRef>* item = nullptr)
{
    UInt32 length = 0;
    void* data = nullptr;
    SecKeychainItemRef made = nullptr;
    Found found{SecKeychainFindGenericPassword(keychain, sizeof kService - 1, kService,
                                               static_cast<UInt32>(account.size()), account.data(), &length, &data,
                                               item != nullptr ? &made : nullptr),
                {}};
    if (data != nullptr)
        found.secret.assign(static_cast<char const*>(data), length);
    EXPECT_EQ(SecKeychainItemFreeContent(nullptr, data), errSecSuccess);
    if (item != nullptr)
        item->reset(made);
    return found;
}

// Each test has a home of its own, where the default keychain lies.
class SecKeychainItemTest : public testing::Test
{
protected:
    std::string folder() const { return home.file("Library/Keychains"); }
    std::string keychainFile() const { return folder() + "/login.keychain"; }

    zvtest::TempDir home;
    zvtest::ScopedEnv homeEnv{"HOME", home.path().c_str()};
};

TEST_F(SecKeychainItemTest, APasswordRoundTripsThroughAPrivateFileThatNeverHoldsItInTheClear)
{
    Owned<SecKeychainItemRef> item;
    ASSERT_EQ(add(nullptr, "j&d<e", kSecret, &item), errSecSuccess);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(zvtest::modeOf(folder()), 0700u);
    EXPECT_EQ(zvtest::modeOf(keychainFile()), 0600u);
    EXPECT_EQ(zvtest::modeOf(keychainFile() + ".key"), 0600u);
    std::string const file = zvtest::readAll(keychainFile());
    EXPECT_NE(file.find("\ngeneric-password "), std::string::npos);
    EXPECT_EQ(file.find("p&amp;ss"), std::string::npos);

    EXPECT_EQ(find(nullptr, "j&d<e").secret, kSecret);
    item.reset();
    // With every reference gone the key is forgotten; the next call unlocks
    // the keychain again with the user's key.
    EXPECT_EQ(find(nullptr, "j&d<e").secret, kSecret);

    struct Case
    {
        char const* account;
        OSStatus status;
    } const misses[] = {{"j&d<", errSecItemNotFound}, {"", errSecItemNotFound}, {"J&D<E", errSecItemNotFound}};
    for (Case const& c : misses)
        EXPECT_EQ(find(nullptr, c.account).status, c.status) << c.account;
}

TEST_F(SecKeychainItemTest, ModifyReplacesTheSecretByANewFileAndAddRefusesADuplicate)
{
    Owned<SecKeychainItemRef> item;
    ASSERT_EQ(add(nullptr, "jdoe", "first", &item), errSecSuccess);
    ASSERT_EQ(add(nullptr, "other", "theirs"), errSecSuccess);
    EXPECT_EQ(add(nullptr, "jdoe", "second"), errSecDuplicateItem);
    EXPECT_EQ(find(nullptr, "jdoe").secret, "first");

    // A hard link keeps the old file: the keychain is replaced, never
    // rewritten in place.
    ASSERT_EQ(::link(keychainFile().c_str(), home.file("before").c_str()), 0);
    Owned<SecKeychainItemRef> found;
    ASSERT_EQ(find(nullptr, "jdoe", &found).status, errSecSuccess);
    ASSERT_EQ(SecKeychainItemModifyAttributesAndData(found.get(), nullptr, 6, "second"), errSecSuccess);
    EXPECT_EQ(find(nullptr, "jdoe").secret, "second");
    EXPECT_EQ(find(nullptr, "other").secret, "theirs");
    EXPECT_NE(zvtest::readAll(home.file("before")), zvtest::readAll(keychainFile()));

    SecKeychainAttribute attribute{0, 0, nullptr};
    SecKeychainAttributeList const attributes{1, &attribute};
    EXPECT_EQ(SecKeychainItemModifyAttributesAndData(found.get(), &attributes, 5, "third"), errSecUnimplemented);
    EXPECT_EQ(SecKeychainItemModifyAttributesAndData(nullptr, nullptr, 5, "third"), errSecParam);
    EXPECT_EQ(find(nullptr, "jdoe").secret, "second");
}

// An empty secret is a secret like any other, stored and replaced alike.
TEST_F(SecKeychainItemTest, AnEmptySecretReadsBackEmpty)
{
    Owned<SecKeychainItemRef> item;
    ASSERT_EQ(add(nullptr, "jdoe", "", &item), errSecSuccess);
    Found const added = find(nullptr, "jdoe");
    EXPECT_EQ(added.status, errSecSuccess);
    EXPECT_EQ(added.secret, "");
    ASSERT_EQ(SecKeychainItemModifyAttributesAndData(item.get(), nullptr, 6, "second"), errSecSuccess);
    ASSERT_EQ(SecKeychainItemModifyAttributesAndData(item.get(), nullptr, 0, ""), errSecSuccess);
    Found const emptied = find(nullptr, "jdoe");
    EXPECT_EQ(emptied.status, errSecSuccess);
    EXPECT_EQ(emptied.secret, "");
}

TEST_F(SecKeychainItemTest, AnotherUsersKeyCannotOpenTheSecrets)
{
    ASSERT_EQ(add(nullptr, "jdoe", kSecret), errSecSuccess);
    zvtest::TempDir other;
    std::filesystem::create_directories(other.file("Library/Keychains"));
    std::filesystem::copy_file(keychainFile(), other.file("Library/Keychains/login.keychain"));
    zvtest::ScopedEnv otherHome("HOME", other.path().c_str());
    EXPECT_EQ(find(nullptr, "jdoe").status, errSecAuthFailed);
}

TEST_F(SecKeychainItemTest, PlacesAnotherCouldPlantAreRefusedAndLeftAsTheyWere)
{
    struct Case
    {
        char const* name;
        std::function<void(std::string const& folder, std::string const& victim)> plant;
        OSStatus status;
    } const cases[] = {
        {"keychain is a link",
         [](auto const& f, auto const& v) { ASSERT_EQ(::symlink(v.c_str(), (f + "/login.keychain").c_str()), 0); },
         errSecInvalidKeychain},
        {"key is a link",
         [](auto const& f, auto const& v) { ASSERT_EQ(::symlink(v.c_str(), (f + "/login.keychain.key").c_str()), 0); },
         errSecInvalidKeychain},
        {"key is a FIFO",
         [](auto const& f, auto const&) {
             zvtest::makeHostileFile(f + "/login.keychain.key", zvtest::HostileFile::kFifo);
         },
         errSecInvalidKeychain},
        {"folder others may write", [](auto const& f, auto const&) { ASSERT_EQ(::chmod(f.c_str(), 0777), 0); },
         errSecWrPerm},
    };
    for (Case const& c : cases) {
        zvtest::TempDir dir;
        zvtest::ScopedEnv caseHome("HOME", dir.path().c_str());
        std::string const keychains = dir.file("Library/Keychains");
        std::filesystem::create_directories(keychains);
        zvtest::writeFile(dir.file("victim"), "untouched");
        c.plant(keychains, dir.file("victim"));
        EXPECT_EQ(add(nullptr, "jdoe", kSecret), c.status) << c.name;
        EXPECT_EQ(find(nullptr, "jdoe").status, c.status) << c.name;
        EXPECT_EQ(zvtest::readAll(dir.file("victim")), "untouched") << c.name;
    }
}

// Threads of one program that start on a home without a keychain agree on
// one key and one file, and none of their additions is lost.
TEST_F(SecKeychainItemTest, ThreadsMakingTheDefaultKeychainAtOnceLoseNothing)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(add(nullptr, "user" + std::to_string(t * 10 + i), "secret" + std::to_string(t)),
                          errSecSuccess);
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(find(nullptr, "user" + std::to_string(t * 10 + i)).secret, "secret" + std::to_string(t));
}

TEST_F(SecKeychainItemTest, AnExplicitKeychainKeepsItsSecretsWhileLocked)
{
    std::string const path = home.file("own.keychain");
    SecKeychainRef made = nullptr;
    ASSERT_EQ(SecKeychainCreate(path.c_str(), 2, "pw", false, nullptr, &made), errSecSuccess);
    Owned<SecKeychainRef> keychain(made);
    ASSERT_EQ(add(keychain.get(), "jdoe", "mine"), errSecSuccess);
    EXPECT_EQ(find(nullptr, "jdoe").status, errSecItemNotFound);

    ASSERT_EQ(SecKeychainLock(keychain.get()), errSecSuccess);
    EXPECT_EQ(find(keychain.get(), "jdoe").status, errSecInteractionNotAllowed);
    EXPECT_EQ(add(keychain.get(), "other", "x"), errSecInteractionNotAllowed);
    // Without asking for the secret the item is found while locked.
    SecKeychainItemRef item = nullptr;
    EXPECT_EQ(SecKeychainFindGenericPassword(keychain.get(), sizeof kService - 1, kService, 4, "jdoe", nullptr, nullptr,
                                             &item),
              errSecSuccess);
    Owned<SecKeychainItemRef> owned(item);
    EXPECT_EQ(SecKeychainItemModifyAttributesAndData(item, nullptr, 3, "new"), errSecInteractionNotAllowed);

    ASSERT_EQ(SecKeychainUnlock(keychain.get(), 2, "pw", true), errSecSuccess);
    EXPECT_EQ(find(keychain.get(), "jdoe").secret, "mine");
    EXPECT_EQ(SecKeychainFindGenericPassword(CFSTR("not a keychain"), 1, "s", 1, "a", nullptr, nullptr, nullptr),
              errSecParam);
}

} // namespace
