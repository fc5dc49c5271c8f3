#include "CFNumber.h"
#include "ScopedEnv.h"
#include "SecItem.h"
#include "SecTestSupport.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using zvtest::bytesOf;
using zvtest::Owned;

constexpr char kPassword[] = "correct horse battery staple";

Owned<SecKeychainRef> create(std::string const& path, OSStatus expected = errSecSuccess)
{
    SecKeychainRef keychain = nullptr;
    EXPECT_EQ(SecKeychainCreate(path.c_str(), sizeof kPassword - 1, kPassword, false, nullptr, &keychain), expected)
        << path;
    return Owned<SecKeychainRef>(keychain);
}

SecKeychainStatus statusOf(SecKeychainRef keychain)
{
    SecKeychainStatus status = 0;
    EXPECT_EQ(SecKeychainGetStatus(keychain, &status), errSecSuccess);
    return status;
}

// A 1024-bit pair, quick to make, added to the keychain.
void generatePair(SecKeychainRef keychain, Owned<SecKeyRef>& publicKey, Owned<SecKeyRef>& privateKey)
{
    int const bits = 1024;
    Owned<CFNumberRef> size(CFNumberCreate(nullptr, kCFNumberIntType, &bits));
    void const* keys[] = {kSecAttrKeyType, kSecAttrKeySizeInBits, kSecUseKeychain};
    void const* values[] = {kSecAttrKeyTypeRSA, size.get(), keychain};
    Owned<CFDictionaryRef> parameters(CFDictionaryCreate(nullptr, keys, values, keychain != nullptr ? 3 : 2,
                                                         &kCFTypeDictionaryKeyCallBacks,
                                                         &kCFTypeDictionaryValueCallBacks));
    SecKeyRef publicOne = nullptr;
    SecKeyRef privateOne = nullptr;
    ASSERT_EQ(SecKeyGeneratePair(parameters.get(), &publicOne, &privateOne), errSecSuccess);
    publicKey.reset(publicOne);
    privateKey.reset(privateOne);
}

OSStatus findKey(SecKeychainRef keychain, CFStringRef keyClass, CFTypeRef* found)
{
    void const* item = keychain;
    Owned<CFArrayRef> list(CFArrayCreate(nullptr, &item, 1, &kCFTypeArrayCallBacks));
    void const* keys[] = {kSecMatchSearchList, kSecClass, kSecAttrKeyType, kSecAttrKeyClass, kSecMatchLimit};
    void const* values[] = {list.get(), kSecClassKey, kSecAttrKeyTypeRSA, keyClass, kSecMatchLimitOne};
    Owned<CFDictionaryRef> query(
        CFDictionaryCreate(nullptr, keys, values, 5, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    return SecItemCopyMatching(query.get(), found);
}

class SecKeychainTest : public testing::Test
{
protected:
    zvtest::TempDir dir;
    std::string path = dir.file("service.keychain");
};

TEST_F(SecKeychainTest, LivesInAPrivateFileAndLocksUnderItsPassword)
{
    Owned<SecKeychainRef> keychain = create(path);
    ASSERT_NE(keychain, nullptr);
    EXPECT_EQ(zvtest::modeOf(path), 0600u);
    EXPECT_EQ(statusOf(keychain.get()), kSecUnlockStateStatus | kSecReadPermStatus | kSecWritePermStatus);

    ASSERT_EQ(SecKeychainLock(keychain.get()), errSecSuccess);
    EXPECT_EQ(statusOf(keychain.get()) & kSecUnlockStateStatus, 0u);
    EXPECT_EQ(SecKeychainUnlock(keychain.get(), 5, "wrong", true), errSecAuthFailed);
    EXPECT_EQ(SecKeychainUnlock(keychain.get(), 0, nullptr, false), errSecInteractionNotAllowed);
    EXPECT_EQ(statusOf(keychain.get()) & kSecUnlockStateStatus, 0u);
    EXPECT_EQ(SecKeychainUnlock(keychain.get(), sizeof kPassword - 1, kPassword, true), errSecSuccess);

    // Another reference to the same file shares the unlocked state.
    SecKeychainRef opened = nullptr;
    ASSERT_EQ(SecKeychainOpen(path.c_str(), &opened), errSecSuccess);
    Owned<SecKeychainRef> second(opened);
    EXPECT_NE(statusOf(second.get()) & kSecUnlockStateStatus, 0u);

    ASSERT_EQ(SecKeychainDelete(second.get()), errSecSuccess);
    EXPECT_EQ(::access(path.c_str(), F_OK), -1);
    EXPECT_EQ(SecKeychainOpen(path.c_str(), &opened), errSecNoSuchKeychain);
}

TEST_F(SecKeychainTest, RelativePathsLieInTheHomeKeychainFolderNeverTheCurrentOne)
{
    zvtest::ScopedEnv home("HOME", dir.path().c_str());
    Owned<SecKeychainRef> keychain = create("relative.keychain");
    ASSERT_NE(keychain, nullptr);
    EXPECT_EQ(zvtest::modeOf(dir.file("Library/Keychains/relative.keychain")), 0600u);
    EXPECT_EQ(zvtest::modeOf(dir.file("Library/Keychains")), 0700u);
    EXPECT_EQ(::access("relative.keychain", F_OK), -1);
}

TEST_F(SecKeychainTest, RefusesPlacesAnotherCouldTamperWith)
{
    zvtest::writeFile(dir.file("victim"), "untouched");
    ASSERT_EQ(::symlink(dir.file("victim").c_str(), dir.file("planted").c_str()), 0);
    zvtest::writeFile(dir.file("existing"), "old");
    ASSERT_EQ(::mkdir(dir.file("shared").c_str(), 0700), 0);
    ASSERT_EQ(::chmod(dir.file("shared").c_str(), 0777), 0);
    struct Case
    {
        std::string path;
        OSStatus status;
    } const cases[] = {
        {.path = dir.file("planted"), .status = errSecDuplicateKeychain},
        {.path = dir.file("existing"), .status = errSecDuplicateKeychain},
        {.path = dir.file("shared/k.keychain"), .status = errSecWrPerm},
    };
    for (Case const& c : cases)
        EXPECT_EQ(create(c.path, c.status), nullptr);
    EXPECT_EQ(zvtest::readAll(dir.file("victim")), "untouched");
    EXPECT_EQ(zvtest::readAll(dir.file("existing")), "old");
    SecKeychainRef none = nullptr;
    EXPECT_EQ(SecKeychainCreate(path.c_str(), 0, nullptr, false, nullptr, &none), errSecParam);
}

TEST_F(SecKeychainTest, PrivateKeysAreSealedAndNeedTheKeychainUnlocked)
{
    Owned<SecKeychainRef> keychain = create(path);
    Owned<SecKeyRef> publicKey, privateKey;
    generatePair(keychain.get(), publicKey, privateKey);
    CFDataRef exported = nullptr;
    ASSERT_EQ(SecItemExport(privateKey.get(), kSecFormatOpenSSL, 0, nullptr, &exported), errSecSuccess);
    std::string const privateDer = bytesOf(Owned<CFDataRef>(exported).get());
    std::string const file = zvtest::readAll(path);
    std::string base64(privateDer.size() * 2, '\0');
    base64.resize(static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()),
                                                           reinterpret_cast<unsigned char const*>(privateDer.data()),
                                                           static_cast<int>(privateDer.size()))));
    ASSERT_GT(base64.size(), 40u);
    EXPECT_EQ(file.find(base64.substr(0, 40)), std::string::npos);
    EXPECT_EQ(file.rfind("zvkeychain 1\n", 0), 0u);

    ASSERT_EQ(SecKeychainLock(keychain.get()), errSecSuccess);
    CFTypeRef found = nullptr;
    EXPECT_EQ(findKey(keychain.get(), kSecAttrKeyClassPrivate, &found), errSecInteractionNotAllowed);
    ASSERT_EQ(findKey(keychain.get(), kSecAttrKeyClassPublic, &found), errSecSuccess);
    EXPECT_TRUE(CFEqual(Owned<CFTypeRef>(found).get(), publicKey.get()));

    ASSERT_EQ(SecKeychainUnlock(keychain.get(), sizeof kPassword - 1, kPassword, true), errSecSuccess);
    ASSERT_EQ(findKey(keychain.get(), kSecAttrKeyClassPrivate, &found), errSecSuccess);
    EXPECT_TRUE(CFEqual(Owned<CFTypeRef>(found).get(), privateKey.get()));
}

TEST_F(SecKeychainTest, ItemsCannotBeAddedTwiceNorToALockedKeychain)
{
    Owned<SecKeychainRef> keychain = create(path);
    Owned<SecKeyRef> publicKey, privateKey;
    generatePair(nullptr, publicKey, privateKey);
    CFDataRef der = nullptr;
    ASSERT_EQ(SecItemExport(publicKey.get(), kSecFormatOpenSSL, 0, nullptr, &der), errSecSuccess);
    Owned<CFDataRef> ownedDer(der);
    SecExternalFormat format = kSecFormatOpenSSL;
    SecExternalItemType type = kSecItemTypePublicKey;
    EXPECT_EQ(SecItemImport(der, nullptr, &format, &type, 0, nullptr, keychain.get(), nullptr), errSecSuccess);
    EXPECT_EQ(SecItemImport(der, nullptr, &format, &type, 0, nullptr, keychain.get(), nullptr), errSecDuplicateItem);
    ASSERT_EQ(SecKeychainLock(keychain.get()), errSecSuccess);
    type = kSecItemTypePrivateKey;
    ASSERT_EQ(SecItemExport(privateKey.get(), kSecFormatOpenSSL, 0, nullptr, &der), errSecSuccess);
    Owned<CFDataRef> privateDer(der);
    EXPECT_EQ(SecItemImport(der, nullptr, &format, &type, 0, nullptr, keychain.get(), nullptr),
              errSecInteractionNotAllowed);
}

TEST_F(SecKeychainTest, AFileThatIsNotAKeychainIsRefused)
{
    for (std::string const& text :
         {std::string("zvkeychain 2\n"), std::string("hello\n"), std::string(),
          std::string("zvkeychain 1\nkdf pbkdf2-sha256 10 AAAAAAAAAAAAAAAAAAAAAA==\ncheck AAAA\n")}) {
        zvtest::writeFile(path, text);
        SecKeychainRef keychain = nullptr;
        EXPECT_EQ(SecKeychainOpen(path.c_str(), &keychain), errSecInvalidKeychain) << text;
    }
}

} // namespace
