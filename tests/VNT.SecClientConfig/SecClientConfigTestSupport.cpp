/*
 * Starts the security framework peer as a Python script and runs the enrolment tool as a child
 * process, with both working in one temporary directory per fixture. The peer writes its log, its
 * certificate and a ready marker into m_dir. url(), servedCertificate() and servedFingerprint()
 * read what the peer left there, so startPeer must be called before any of them; url() also
 * dereferences m_peer. run(), runWithInput() and startOnTerminal() each set ZV_ROOT to
 * productRoot() while the child is started, so the tool's files land under the temporary
 * directory.
 */
#include "SecClientConfigTestSupport.h"

#include "ScopedEnv.h"

#include <gtest/gtest.h>

namespace secclienttest {

// Reads the whole log on every call. Lines are matched by the substring "event": "<event>" with
// the quotes included, so "request" does not also pick up an event whose name only begins with it.
// If nothing matches, or nothing has been logged yet, the result is empty.
std::vector<std::string> events(std::string const& log, std::string const& event)
{
    std::vector<std::string> found;
    for (std::string const& line : zvtest::readLines(log))
        if (line.find(R"("event": ")" + event + R"(")") != std::string::npos)
            found.push_back(line);
    return found;
}

void ToolFixture::startPeer(bool tls, std::vector<std::string> const& extra)
{
    // With port 0 the peer picks a free port itself, which m_peer->port() later reports for url().
    // The cert and ready files go into m_dir so that other members can find them.
    std::vector<std::string> argv{ZV_TEST_PYTHON,
                                  "-B",
                                  ZV_TEST_PEERS_DIR "/security_framework.py",
                                  "--port",
                                  "0",
                                  "--user",
                                  "admin:s3cret",
                                  "--datacenter",
                                  "dc-1:first",
                                  "--datacenter",
                                  "dc-2:second",
                                  "--log",
                                  log(),
                                  "--cert-out",
                                  m_dir.file("cert"),
                                  "--ready-file",
                                  m_dir.file("ready")};
    if (tls)
        argv.push_back("--tls");
    argv.insert(argv.end(), extra.begin(), extra.end());
    // url() chooses between https and http from this flag.
    m_tls = tls;
    m_peer = std::make_unique<zvtest::PeerProcess>(argv, m_dir.file("ready"));
    // A fatal assertion here ends only startPeer, not the calling test, which goes on without a
    // ready peer.
    ASSERT_TRUE(m_peer->ready());
}

namespace {

std::vector<std::string> toolArgv(std::vector<std::string> const& arguments)
{
    // The tool's path comes first so that it is argv[0], ahead of the caller's arguments.
    std::vector<std::string> argv{ZV_SECCLIENTCONFIG};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

} // namespace

zvtest::ChildResult ToolFixture::run(std::vector<std::string> const& arguments) const
{
    zvtest::ScopedEnv const root("ZV_ROOT", productRoot().c_str());
    return zvtest::runChild(ZV_SECCLIENTCONFIG, toolArgv(arguments));
}

zvtest::ChildResult ToolFixture::runWithInput(std::vector<std::string> const& arguments, std::string const& input) const
{
    zvtest::ScopedEnv const root("ZV_ROOT", productRoot().c_str());
    return zvtest::runChildWithInput(ZV_SECCLIENTCONFIG, toolArgv(arguments), input);
}

std::unique_ptr<zvtest::TerminalChild> ToolFixture::startOnTerminal(std::vector<std::string> const& arguments) const
{
    zvtest::ScopedEnv const root("ZV_ROOT", productRoot().c_str());
    return std::make_unique<zvtest::TerminalChild>(toolArgv(arguments));
}

std::string ToolFixture::url() const
{
    return std::string(m_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_peer->port());
}

std::string ToolFixture::securityRoot() const
{
    return productRoot() + "/Library/Application Support/Merux/VNTSecurity";
}

std::string ToolFixture::servedCertificate() const
{
    std::string certificate = zvtest::readAll(m_dir.file("cert"));
    // Drops trailing newlines only. If the file holds nothing but newlines, find_last_not_of
    // returns npos, and npos + 1 wraps to 0, so the whole text is erased.
    certificate.erase(certificate.find_last_not_of('\n') + 1);
    return certificate;
}

std::string ToolFixture::servedFingerprint() const
{
    // The cert file is read as base64 text and decoded to bytes, and those bytes are hashed. The
    // digest is printed in upper case with no newline, so out holds exactly the 64 digits.
    zvtest::ChildResult const digest = zvtest::runChild(
        ZV_TEST_PYTHON,
        {ZV_TEST_PYTHON, "-c",
         "import base64, hashlib, sys\n"
         "print(hashlib.sha256(base64.b64decode(open(sys.argv[1]).read())).hexdigest().upper(), end='')",
         m_dir.file("cert")});
    // This is EXPECT rather than ASSERT, so if the script fails its output, possibly empty, is
    // still returned and the test goes on.
    EXPECT_EQ(digest.exitStatus, 0) << digest.err;
    return digest.out;
}

} // namespace secclienttest
