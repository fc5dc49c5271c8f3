/*
 * Tests machine-bound protection of stored secrets and the credential store built on it.
 * DataProtectionMac encrypts text in place, bound to the machine id read from the file that
 * ZV_MACHINE_ID_FILE names. DataProtectionBase64 turns its output into printable text, and
 * ProtectedStorage puts a FileStorage behind a protection so only ciphertext reaches disk. The
 * composed store keeps one protected JSON record per client under root/Components. Every test gets
 * its own temporary directory and machine id file.
 */
#include "ClientCredentialsStoreComposer.h"
#include "DataProtectionBase64.h"
#include "DataProtectionMac.h"
#include "FileStorage.h"
#include "ProtectedStorage.h"
#include "ScopedEnv.h"
#include "StorageTestSupport.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <stdexcept>
#include <unistd.h>

namespace {

using namespace VNT::ClientCommunications;
using zvtest::readAll;
using zvtest::ScopedEnv;
using zvtest::TempDir;
using zvtest::writeFile;

// Every test runs on a machine id of its own, so that no test depends on
// the machine it runs on.
class ProtectionTest : public ::testing::Test
{
protected:
    // Member order matters here: the directory exists before the path is taken, and the id file is
    // written before the environment variable points at it.
    TempDir dir;
    std::string const machineIdFile = dir.file("machine-id");
    // Exists only so that writeFile runs during member initialisation, before the environment
    // variable below is set.
    bool const written = (writeFile(machineIdFile, "0123456789abcdef0123456789abcdef\n"), true);
    ScopedEnv const machine{"ZV_MACHINE_ID_FILE", machineIdFile.c_str()};
};

// Output must differ from the input and come in whole 16-byte blocks, for binary bytes and long
// text alike. An empty string stays empty in both directions.
TEST_F(ProtectionTest, MachineProtectionRoundTripsAndKeepsEmptyTextEmpty)
{
    DataProtectionMac protection;
    for (std::string const& text :
         {std::string("x"), std::string("secret value"), std::string("\0\x01\xff", 3), std::string(1000, 'z')}) {
        std::string data = text;
        protection.Protect(data);
        EXPECT_NE(data, text);
        EXPECT_EQ(data.size() % 16, 0u);
        protection.Unprotect(data);
        EXPECT_EQ(data, text);
    }
    std::string empty;
    protection.Protect(empty);
    EXPECT_EQ(empty, "");
    protection.Unprotect(empty);
    EXPECT_EQ(empty, "");
}

// After the id file changes, a new DataProtectionMac must either throw runtime_error or produce
// different text; both outcomes pass.
TEST_F(ProtectionTest, AnotherMachineCannotReadTheProtectedText)
{
    std::string data = "only for this machine, and long enough for blocks";
    DataProtectionMac().Protect(data);
    writeFile(machineIdFile, "fedcba9876543210fedcba9876543210\n");
    try {
        DataProtectionMac().Unprotect(data);
        EXPECT_NE(data, "only for this machine, and long enough for blocks");
    } catch (std::runtime_error const&) {
    }
}

// 5 bytes pad to one 16-byte block, and Base64 of 16 bytes is ceil(16 / 3) = 6 groups of 4, giving
// 24 characters. Input that is not Base64 throws runtime_error.
TEST_F(ProtectionTest, Base64ProtectionGivesPrintableTextOfWholeBlocks)
{
    DataProtectionBase64 protection(std::make_shared<DataProtectionMac>());
    std::string data = "12345";
    protection.Protect(data);
    EXPECT_EQ(data.size(), 24u);
    EXPECT_EQ(data.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    protection.Unprotect(data);
    EXPECT_EQ(data, "12345");
    std::string notBase64 = "not*base64";
    EXPECT_THROW(protection.Unprotect(notBase64), std::runtime_error);
}

// The plain words must not appear in the file. A file holding text that was never protected fails
// to load with runtime_error.
TEST_F(ProtectionTest, ProtectedStorageWritesOnlyCiphertext)
{
    auto const protection = std::make_shared<DataProtectionMac>();
    ProtectedStorage storage(std::make_unique<FileStorage>(dir.file("data"), true), protection);
    storage.Save("readable words");
    EXPECT_EQ(readAll(dir.file("data")).find("readable"), std::string::npos);
    EXPECT_EQ(storage.Load(), "readable words");
    writeFile(dir.file("data"), "plain text that was never protected");
    EXPECT_THROW(storage.Load(), std::runtime_error);
}

class CredentialStoreTest : public ProtectionTest
{
protected:
    std::string const root = dir.file("root");
    // The store's own prefix and suffix, so the path follows whatever layout the composer uses.
    std::string pathOf(std::string const& client) const
    {
        return ClientCredentialsStoreComposer::GetCredentialsStorageFilePathPrefix(root) + client +
               ClientCredentialsStoreComposer::GetCredentialsStorageFilePathSuffix();
    }
    // Writes the record as the store would, protected as a whole.
    void writeRecord(std::string const& client, std::string const& json) const
    {
        // Writes any JSON, even malformed, protected the same way the store writes a record, so
        // loading reaches the record parsing.
        ProtectedStorage(std::make_unique<FileStorage>(pathOf(client), true), std::make_shared<DataProtectionMac>())
            .Save(json);
    }
};

// Neither the values nor the field name ClientIdBytes may be readable in the file. Delete removes
// the file, and deleting a client that was never saved does not throw.
TEST_F(CredentialStoreTest, SavesAndLoadsAClientWithNoReadableTextInTheFile)
{
    auto const store = ClientCredentialsStoreComposer::Compose(root);
    ClientCredentialsFactory factory(std::make_shared<DataProtectionMac>());
    store->Save(factory.Create("client-n", "the-id-1234", "the-secret-5678"));
    EXPECT_EQ(pathOf("client-n"), root + "/Components/client-n/vntcomponent.config");
    std::string const file = readAll(pathOf("client-n"));
    for (char const* word : {"the-id", "the-secret", "ClientIdBytes"})
        EXPECT_EQ(file.find(word), std::string::npos) << word;

    auto const loaded = store->Load("client-n");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->getName(), "client-n");
    EXPECT_EQ(loaded->getId(), "the-id-1234");
    EXPECT_EQ(loaded->getSecret(), "the-secret-5678");

    store->Delete("client-n");
    EXPECT_FALSE(clientcommstest::exists(pathOf("client-n")));
    store->Delete("never-saved");
}

struct StoredFile
{
    char const* name;
    // Null means no file is written for this row.
    char const* json;  // null: no file
    bool empty;        // the file exists and is empty
    // Null means Load returns an empty pointer; an empty string accepts any runtime_error, since
    // every message contains it.
    char const* error; // null: Load gives an empty pointer
};

TEST_F(CredentialStoreTest, RefusesMissingMalformedAndIncompleteRecords)
{
    StoredFile const files[] = {
        {.name = "missing", .json = nullptr, .empty = false, .error = "Load: Failed to open file '"},
        {.name = "empty", .json = nullptr, .empty = true, .error = nullptr},
        {.name = "not json", .json = "{\"ClientIdBytes\":", .empty = false, .error = ""},
        {.name = "no secret", .json = "{\"ClientIdBytes\":\"AAAA\"}", .empty = false, .error = "ClientSecretBytes"},
        {.name = "secret a number",
         .json = "{\"ClientIdBytes\":\"AAAA\",\"ClientSecretBytes\":5}",
         .empty = false,
         .error = ""},
        {.name = "values not Base64",
         .json = "{\"ClientIdBytes\":\"*\",\"ClientSecretBytes\":\"*\"}",
         .empty = false,
         .error = "Base64"},
    };
    auto const store = ClientCredentialsStoreComposer::Compose(root);
    for (StoredFile const& file : files) {
        // Names each row c-0, c-1, and so on from its index, so rows never share a file.
        std::string const client = std::string("c-") + std::to_string(&file - files);
        if (file.json != nullptr)
            writeRecord(client, file.json);
        if (file.empty) {
            // Writing a record first creates the client's folder; the file is then truncated to
            // empty. An empty file loads as no credentials, while a missing file throws.
            writeRecord(client, "x");
            writeFile(pathOf(client), "");
        }
        if (file.error == nullptr) {
            EXPECT_FALSE(store->Load(client)) << file.name;
            continue;
        }
        try {
            store->Load(client);
            ADD_FAILURE() << file.name << ": no error";
        } catch (std::runtime_error const& error) {
            EXPECT_NE(std::string(error.what()).find(file.error), std::string::npos)
                << file.name << ": " << error.what();
        }
    }
}

TEST_F(CredentialStoreTest, RefusesClientNamesThatLeaveTheComponentsFolder)
{
    auto const store = ClientCredentialsStoreComposer::Compose(root);
    auto const credentials = ClientCredentialsFactory(std::make_shared<DataProtectionMac>()).Create("x", "i", "s");
    // The empty name, a name containing a slash, ".." and "..x" are all refused for load, delete
    // and save. Nothing gets created under Components, and a plain name still saves afterwards.
    for (std::string const& name : {std::string(""), std::string("a/b"), std::string(".."), std::string("..x")}) {
        EXPECT_THROW(store->Load(name), std::runtime_error) << name;
        EXPECT_THROW(store->Delete(name), std::runtime_error) << name;
        EXPECT_THROW(
            store->Save(ClientCredentialsFactory(std::make_shared<DataProtectionMac>()).Create(name, "i", "s")),
            std::runtime_error)
            << name;
    }
    EXPECT_FALSE(clientcommstest::exists(dir.file("root/Components")));
    store->Save(credentials);
}

TEST_F(CredentialStoreTest, AStoreSavedByRootLoadsAsAnotherUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to save as root and load as another user";
    passwd const* nobody = ::getpwnam("nobody");
    if (nobody == nullptr)
        GTEST_SKIP() << "no user nobody";
    // The directory and the id file must be readable by another user, or nobody could reach the
    // record or read the machine id.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(machineIdFile.c_str(), 0644), 0);
    auto const control = std::make_shared<FileAccessControl>("root", "root", false, true, "");
    ClientCredentialsStoreComposer::Compose(root, control)
        ->Save(ClientCredentialsFactory(std::make_shared<DataProtectionMac>()).Create("client", "id-1", "secret-1"));
    // The record saved as root ends up readable by others (mode 0604), and the load as user nobody
    // must return the same id and secret.
    EXPECT_EQ(clientcommstest::modeOf(pathOf("client")), 0604);

    bool const loaded = clientcommstest::runAs(nobody->pw_uid, nobody->pw_gid, [&] {
        auto const credentials = ClientCredentialsStoreComposer::Compose(root)->Load("client");
        return credentials && credentials->getId() == "id-1" && credentials->getSecret() == "secret-1";
    });
    EXPECT_TRUE(loaded);
}

} // namespace
