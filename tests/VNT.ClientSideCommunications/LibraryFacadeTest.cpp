/*
 * Exercises the library's entry points from outside. It checks how LibraryParameters derives its
 * cache folder from the root, client and user names, and how CreateConfigReader validates its
 * input before it reads anything. It also checks what Create does with a security root built in a
 * temporary folder. Helpers write the credential store, the datacenter id and the bootstrap config
 * separately, so each case can leave one out or break it. Thread counts are compared against a
 * baseline taken before any Create, which shows whether a failed creation or a destruction leaves
 * a thread running.
 */
#include "ClientCommunications.h"
#include "ClientCredentialsStoreComposer.h"
#include "DataProtectionMac.h"
#include "LibraryParameters.h"
#include "TempDir.h"
#include "ThreadTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

using namespace VNT::ClientCommunications;
using zvtest::TempDir;
using zvtest::writeFile;

namespace {

// The root that parameters report when none is set; the expected cache folders in the first test
// are built under it.
std::string const kRoot = "/Library/Application Support/Merux/VNTSecurity";

TEST(LibraryParametersTest, DefaultsAndTheCacheFolderFollowingRootAndNames)
{
    struct Case
    {
        char const* name;
        std::function<LibraryParameters()> make;
        std::string cacheFolder;
    };
    // Read together, these expectations give the folder as root + "/KV-cpp/cache/" + name. The
    // user name counts only when the user-and-password constructor was used: ("u","pw") then
    // setClientName("b") stays at "u", while ("a") then setUserName("u") stays at "a". An empty
    // client leaves the trailing slash, "…/cache/".
    Case const cases[] = {
        {"client", [] { return LibraryParameters("zvprintclient"); }, kRoot + "/KV-cpp/cache/zvprintclient"},
        {"empty client", [] { return LibraryParameters(""); }, kRoot + "/KV-cpp/cache/"},
        {"user", [] { return LibraryParameters("admin", "pw"); }, kRoot + "/KV-cpp/cache/admin"},
        {"user wins over client",
         [] {
             LibraryParameters p("u", "pw");
             p.setClientName("b");
             return p;
         },
         kRoot + "/KV-cpp/cache/u"},
        {"new client name",
         [] {
             LibraryParameters p("a");
             p.setClientName("b");
             return p;
         },
         kRoot + "/KV-cpp/cache/b"},
        {"new user name keeps the folder",
         [] {
             LibraryParameters p("a");
             p.setUserName("u");
             return p;
         },
         kRoot + "/KV-cpp/cache/a"},
        {"new root",
         [] {
             LibraryParameters p("a");
             p.setVntSecurityRootFolder("/r");
             return p;
         },
         "/r/KV-cpp/cache/a"},
        {"explicit folder stays under a new root",
         [] {
             // Once setCacheFolder has been called, later changes to the root or the client name
             // no longer move the folder.
             LibraryParameters p("a");
             p.setCacheFolder("/c");
             p.setVntSecurityRootFolder("/r");
             p.setClientName("b");
             return p;
         },
         "/c"},
    };
    for (auto const& c : cases) {
        LibraryParameters const p = c.make();
        EXPECT_EQ(p.getCacheFolder(), c.cacheFolder) << c.name;
    }
    // A user-built object has an empty client name, the default root and common config path,
    // tracing off and no logger.
    LibraryParameters const user("admin", "pw");
    EXPECT_EQ(user.getClientName(), "");
    EXPECT_EQ(user.getPassword(), "pw");
    EXPECT_EQ(user.getVntSecurityRootFolder(), kRoot);
    EXPECT_EQ(user.getCommonConfigFilePath(), "/Library/Application Support/Merux/common.config");
    EXPECT_FALSE(user.getEnableLowLevelCommunicationsSuccessTracing());
    EXPECT_EQ(user.getLogger(), nullptr);
}

// The root is checked before the client name. With both set, the reader is built even for a folder
// that does not exist, and the failure only appears once a value is asked for.
TEST(CreateConfigReaderTest, NamesTheFirstEmptyFieldAndReadsNothingBeforeAsked)
{
    struct Case
    {
        std::string root;
        std::string client;
        std::string error;
    };
    // When both fields are empty, only the root is named, because it is checked first.
    Case const cases[] = {
        {"", "", "VntSecurityRootFolder must not be empty."},
        {"", "c", "VntSecurityRootFolder must not be empty."},
        {"/nowhere", "", "ClientName must not be empty."},
    };
    for (auto const& c : cases) {
        LibraryParameters p(c.client);
        p.setVntSecurityRootFolder(c.root);
        try {
            CreateConfigReader(p);
            // This is reached only if nothing was thrown; the message names the error that was
            // expected.
            ADD_FAILURE() << c.error;
        } catch (std::runtime_error const& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
    LibraryParameters p("c");
    p.setVntSecurityRootFolder("/nowhere/at/all");
    auto const reader = CreateConfigReader(p);
    ASSERT_TRUE(reader);
    // The lookup is where the missing folder is finally read and the error is raised.
    EXPECT_THROW(reader->getServiceId("printing"), std::runtime_error);
}

// A security root under a temporary folder; each piece is written on
// request so a test can leave one out.
void enroll(TempDir const& root, std::string const& client)
{
    // The credentials for the client are made with id "id-" + client and secret "s", then saved
    // through the store composed at the root.
    ClientCredentialsStoreComposer::Compose(root.path())
        ->Save(ClientCredentialsFactory(std::make_shared<DataProtectionMac>()).Create(client, "id-" + client, "s"));
}

void writeDatacenter(TempDir const& root)
{
    // The KV folder is made first so the id file can be written into it.
    std::filesystem::create_directories(root.file("KV"));
    writeFile(root.file("KV/datacenterid.config"), "dc-7");
}

// Nothing listens on port 1, so the refresh thread fails at once.
std::string const kBootstrap = R"({"ssdsUri":"https://127.0.0.1:1/","ssdsBootstrapCertificate":"CERT"})";

void writeBootstrap(TempDir const& root, std::string const& json)
{
    writeFile(root.file("vntsecurity.config"), json);
}

// Both the security root and the common config path point into the temporary folder. The cache
// folder is still derived, so it lands at root/KV-cpp/cache/client.
LibraryParameters parametersUnder(TempDir const& root, std::string const& client)
{
    LibraryParameters p(client);
    p.setVntSecurityRootFolder(root.path());
    p.setCommonConfigFilePath(root.file("common.config"));
    return p;
}

// All three pieces are written, so Create can get as far as starting its refresh thread.
void writeWholeRoot(TempDir const& root)
{
    enroll(root, "client-a");
    writeDatacenter(root);
    writeBootstrap(root, kBootstrap);
}

TEST(LibraryCreateTest, FailedCreateThrowsTheStepsTextAndLeavesNoThreadBehind)
{
    enum Credentials
    {
        None,
        EmptyFile,
        Enrolled,
    };
    struct Case
    {
        char const* name;
        Credentials credentials;
        bool datacenter;
        std::optional<std::string> bootstrap;
        std::string error;
    };
    // Each case supplies every piece except the one under test, so the expected text shows which
    // step failed. The "no certificate" case gives a well-formed URI but no certificate field.
    Case const cases[] = {
        {"not enrolled", None, true, kBootstrap, "vntcomponent.config"},
        {"empty credential file", EmptyFile, true, kBootstrap,
         "/Components/client-a/vntcomponent.config': the file is empty."},
        {"no datacenter id", Enrolled, false, kBootstrap, "KV/datacenterid.config' for read."},
        {"no bootstrap file", Enrolled, true, std::nullopt, "vntsecurity.config' for read."},
        {"no certificate", Enrolled, true, R"({"ssdsUri":"http://127.0.0.1:1/"})",
         "Configuration does not have ssdsBootstrapCertificate set."},
    };
    // The baseline is taken once, before any Create, so a thread leaked by one case also makes the
    // later cases fail.
    long const baseline = zvtest::baselineThreadCount();
    for (auto const& c : cases) {
        TempDir root;
        if (c.credentials == Enrolled)
            enroll(root, "client-a");
        // An existing but empty credential file gets its own message, distinct from the missing
        // file in "not enrolled".
        if (c.credentials == EmptyFile) {
            std::filesystem::create_directories(root.file("Components/client-a"));
            writeFile(root.file("Components/client-a/vntcomponent.config"), "");
        }
        if (c.datacenter)
            writeDatacenter(root);
        if (c.bootstrap)
            writeBootstrap(root, *c.bootstrap);
        try {
            Create(parametersUnder(root, "client-a"));
            ADD_FAILURE() << c.name;
        } catch (std::exception const& e) {
            // The match is on a substring because the real message also carries the temporary
            // path.
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << c.name << ": " << e.what();
        }
        // A joined thread may take a moment to leave /proc; a leaked one never does.
        EXPECT_TRUE(zvtest::eventually([&] { return zvtest::threadCount() == baseline; })) << c.name;
    }
}

TEST(LibraryCreateTest, ModesDecideTheLocalFinderAndDestructionJoinsAtOnce)
{
    TempDir root;
    writeWholeRoot(root);
    long const baseline = zvtest::baselineThreadCount();
    for (bool userMode : {false, true}) {
        LibraryParameters p = parametersUnder(root, "client-a");
        if (userMode) {
            p.setUserName("admin");
            p.setPassword("pw");
        }
        auto communications = Create(p);
        EXPECT_GT(zvtest::threadCount(), baseline);
        // The local service finder factory is null exactly in user mode and present in client
        // mode.
        EXPECT_EQ(communications->getLocalServiceFinderFactory() == nullptr, userMode);
        EXPECT_TRUE(communications->getServiceGatewayFactory());
        EXPECT_TRUE(communications->getServiceFinderFactory());
        EXPECT_TRUE(communications->getServiceIteratePolicyFactory());
        EXPECT_TRUE(communications->getAaSigningCertificateFinder());
        EXPECT_TRUE(communications->getServiceRequestFactory());
        // The refresh thread keeps retrying against port 1, yet destroying the object must join it
        // in under a second.
        auto const started = std::chrono::steady_clock::now();
        communications.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
        EXPECT_TRUE(zvtest::eventually([&] { return zvtest::threadCount() == baseline; })) << userMode;
    }
}

// In user mode the user name names the cache folder: one that could step
// out of it is refused before anything is made.
TEST(LibraryCreateTest, UserNamesThatAreNoSafePathPartAreRefused)
{
    TempDir root;
    writeWholeRoot(root);
    // The length-3 constructor keeps the NUL inside the name, which a plain C string literal would
    // end at.
    for (std::string const& name :
         {std::string(".."), std::string("../x"), std::string("a/b"), std::string("a\0b", 3)}) {
        LibraryParameters p = parametersUnder(root, "client-a");
        p.setUserName(name);
        p.setPassword("pw");
        try {
            Create(p);
            ADD_FAILURE() << name;
        } catch (std::runtime_error const& e) {
            EXPECT_EQ(std::string(e.what()), "Refused user name: empty, or holding '/', '..' or NUL.");
        }
    }
    // Every refusal happens before anything is made, so no cache tree appears under the root.
    EXPECT_FALSE(std::filesystem::exists(root.file("KV-cpp")));
}

// Tokens are as good as credentials for their lifetime: their folder is
// the user's alone, even when an older one let others in.
TEST(LibraryCreateTest, TokensLiveInAFolderOnlyTheUserMayEnter)
{
    TempDir root;
    writeWholeRoot(root);
    for (bool existed : {false, true}) {
        LibraryParameters p = parametersUnder(root, "client-a");
        // The aa_token folder sits under the derived cache folder; it is removed each round so the
        // "existed" case starts from a folder with the wider 0755 mode.
        std::string const tokens = p.getCacheFolder() + "/aa_token";
        std::filesystem::remove_all(tokens);
        if (existed) {
            std::filesystem::create_directories(tokens);
            std::filesystem::permissions(tokens, std::filesystem::perms(0755));
        }
        auto const communications = Create(p);
        // symlink_status reads the entry itself without following a link, and the mode must be
        // exactly 0700 whether the folder was new or already there.
        EXPECT_EQ(std::filesystem::symlink_status(tokens).permissions(), std::filesystem::perms(0700)) << existed;
    }
}

TEST(LibraryCreateTest, SecondStartOfTheMaintainerIsRefused)
{
    TempDir root;
    writeWholeRoot(root);
    // Create has already started the maintainer, so calling Start a second time must throw
    // logic_error.
    auto const communications = ClientCommunications::Create(parametersUnder(root, "client-a"));
    EXPECT_THROW(communications->Start(), std::logic_error);
}

} // namespace
