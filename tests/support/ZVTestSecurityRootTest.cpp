/*
 * The security root writer is checked against the client library itself. One test writes a full
 * enrolment, reads each piece back through the library's store and config reader, then creates the
 * library. The other test leaves out or changes one piece at a time and expects creation to fail
 * with the matching message.
 */
#include "ZVTestSecurityRoot.h"
#include "ClientCommunications.h"
#include "ClientCredentialsStoreComposer.h"
#include "LibraryParameters.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

using namespace VNT::ClientCommunications;
using zvtest::TempDir;
using zvtest::ZVTestSecurityRoot;

namespace {

// Nothing listens on port 1: the library's directory refresh fails at once.
std::string const kDirectory = "https://127.0.0.1:1/";

// The library is pointed at the root, and its common config and cache are kept inside the
// temporary directory.
LibraryParameters parametersFor(ZVTestSecurityRoot const& root, TempDir const& dir, std::string const& client)
{
    LibraryParameters parameters(client);
    parameters.setVntSecurityRootFolder(root.folder());
    parameters.setCommonConfigFilePath(dir.file("common.config"));
    parameters.setCacheFolder(dir.file("cache"));
    return parameters;
}

TEST(ZVTestSecurityRootTest, TheLibraryReadsBackEveryPieceItWrites)
{
    TempDir dir;
    ZVTestSecurityRoot root = ZVTestSecurityRoot::underProductRoot(dir.path());
    EXPECT_EQ(root.folder(), dir.path() + "/Library/Application Support/Merux/VNTSecurity");
    root.writeEnrolled(kDirectory, "zvprintclient").enrolService("zvprintclient", "zvaccounting", "guid-acct");

    EXPECT_EQ(zvtest::readAll(root.folder() + "/KV/datacenterid.config"), "dc-7");
    // Loading through the same store shows that the protected secret round-trips to the id and
    // secret that were given.
    auto const credentials = ClientCredentialsStoreComposer::Compose(root.folder())->Load("zvprintclient");
    ASSERT_TRUE(credentials);
    EXPECT_EQ(credentials->getId(), "id-zvprintclient");
    EXPECT_EQ(credentials->getSecret(), "secret-zvprintclient");
    // The secret is stored protected, never as it was given.
    std::string const stored = zvtest::readAll(root.folder() + "/Components/zvprintclient/vntcomponent.config");
    EXPECT_FALSE(stored.empty());
    EXPECT_EQ(stored.find("secret-zvprintclient"), std::string::npos);

    LibraryParameters const parameters = parametersFor(root, dir, "zvprintclient");
    EXPECT_EQ(CreateConfigReader(parameters)->getServiceId("zvaccounting"), "guid-acct");
    // With every piece present, creation succeeds even though the directory at port 1 cannot be
    // reached.
    EXPECT_NO_THROW(Create(parameters));
}

TEST(ZVTestSecurityRootTest, APieceLeftOutOrChangedFailsTheLibraryAsInTheField)
{
    struct Case
    {
        char const* name;
        bool datacenter;
        std::optional<std::string> certificate;
        std::string enrolled;
        std::string error;
    };
    // Each error is a fragment of the expected message. A missing datacenter file is named by its
    // path, and a nullopt certificate is reported as not set. Credentials enrolled for another
    // client leave zvprintclient's component config missing.
    Case const cases[] = {
        {"no datacenter id", false, "", "zvprintclient", "KV/datacenterid.config' for read."},
        {"bootstrap without certificate", true, std::nullopt, "zvprintclient",
         "Configuration does not have ssdsBootstrapCertificate set."},
        {"another client enrolled", true, "", "other", "zvprintclient/vntcomponent.config"},
    };
    for (Case const& c : cases) {
        // A fresh directory per case stops pieces written for one case from satisfying the next.
        TempDir dir;
        ZVTestSecurityRoot root(dir.file("root"));
        root.writeBootstrap(kDirectory, c.certificate).enrolClient(c.enrolled, "id", "secret");
        if (c.datacenter)
            root.writeDatacenterId("dc-1");
        try {
            Create(parametersFor(root, dir, "zvprintclient"));
            // This is reached only when Create did not throw, and it fails the case by name.
            ADD_FAILURE() << c.name;
        } catch (std::exception const& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << c.name << ": " << e.what();
        }
    }
}

} // namespace
