// From enrolment to use: the tool, run by the administrator, enrols a
// client for the login controller against the security framework peer; the
// controller's client security environment, run as an ordinary user, then
// reads that client's credentials and gets a token with them. A user the
// enrolment did not let read the credentials gets nowhere.
#include "ScopedEnv.h"
#include "SecClientConfigTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using secclienttest::events;
using secclienttest::ToolFixture;

class SecClientConfigEndToEndTest : public testing::Test, protected ToolFixture
{
protected:
    void SetUp() override
    {
        if (::geteuid() != 0 || ::getpwnam("nobody") == nullptr || ::access("/usr/bin/setpriv", X_OK) != 0)
            GTEST_SKIP() << "needs root, the user nobody and setpriv to run the application as another user";
        startPeer(true, {"--expiry", "0", "--cache-control", ""});
        ASSERT_EQ(run({"configure-bootstrap-url", "-u", "admin", "-p", "s3cret", "-d", "dc-1", "-r", url(),
                       "-fingerprint", servedFingerprint()})
                      .exitStatus,
                  0);
        // The product tree lies in the test's private folder: let others
        // pass through it, as they pass through the real one.
        std::filesystem::permissions(dir().path(), std::filesystem::perms(0755));
    }

    // The application as nobody (group nogroup), with a cache folder of its
    // own.
    zvtest::ChildResult runAsNobody(std::string const& client) const
    {
        std::string const cache = dir().file("cache-" + client);
        std::filesystem::create_directory(cache);
        passwd const* nobody = ::getpwnam("nobody");
        EXPECT_EQ(::chown(cache.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        std::filesystem::permissions(cache, std::filesystem::perms(0700));
        zvtest::ScopedEnv const root("ZV_ROOT", productRoot().c_str());
        return zvtest::runChild("/usr/bin/setpriv", {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                                     ZV_CREDENTIALS_READER, client, cache});
    }

    // The id the peer registered for the enrolment of that order.
    std::string enrolledId(std::size_t index) const
    {
        std::vector<std::string> enrolled;
        for (std::string const& line : events(log(), "registry"))
            if (line.find(R"("action": "enrol_client")") != std::string::npos)
                enrolled.push_back(line);
        if (index >= enrolled.size())
            return "";
        std::string const key = R"("id": ")";
        auto const at = enrolled[index].find(key) + key.size();
        return enrolled[index].substr(at, enrolled[index].find('"', at) - at);
    }
};

TEST_F(SecClientConfigEndToEndTest, AnEnrolledClientsCredentialsServeTheUserTheyWereOpenedTo)
{
    ASSERT_EQ(
        run({"enroll-client", "-u", "admin", "-p", "s3cret", "-nn", "login-client", "-groups", "nogroup"}).exitStatus,
        0);
    ASSERT_EQ(run({"enroll-client", "-u", "admin", "-p", "s3cret", "-nn", "closed-client"}).exitStatus, 0);
    std::string const id = enrolledId(0);
    ASSERT_FALSE(id.empty());

    zvtest::ChildResult const opened = runAsNobody("login-client");
    EXPECT_EQ(opened.out, "200\n") << opened.err;
    EXPECT_EQ(opened.exitStatus, 0);
    bool tokenForTheClient = false;
    for (std::string const& token : events(log(), "token"))
        tokenForTheClient |= token.find(R"("mode": "clients")") != std::string::npos &&
                             token.find(R"("client": ")" + id + R"(")") != std::string::npos;
    EXPECT_TRUE(tokenForTheClient);

    zvtest::ChildResult const closed = runAsNobody("closed-client");
    EXPECT_EQ(closed.out, "");
    EXPECT_NE(closed.exitStatus, 0);
    EXPECT_NE(closed.err.find("Components/closed-client/vntcomponent.config"), std::string::npos) << closed.err;
}

} // namespace
