#pragma once
// Runs the enrolment tool as a child process with the security root moved
// under a temporary product root, against the security framework peer.
#include "ChildProcess.h"
#include "TempDir.h"
#include "TerminalChild.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace secclienttest {

// How long a test waits for the tool on a terminal to show a prompt or end.
inline constexpr std::chrono::seconds kPromptWait{60};

// The peer's log lines of one event kind ("request", "registry"...).
std::vector<std::string> events(std::string const& log, std::string const& event);

class ToolFixture
{
public:
    // A peer over HTTPS (tls) or HTTP with the user admin:s3cret, the
    // datacenters dc-1 "first" and dc-2 "second", and these extra options
    // (its script file, when one is given with "--script", in dir()).
    void startPeer(bool tls, std::vector<std::string> const& extra = {});
    // The tool with these arguments after the program name, ZV_ROOT set to
    // productRoot().
    zvtest::ChildResult run(std::vector<std::string> const& arguments) const;
    // The same with the text as its standard input.
    zvtest::ChildResult runWithInput(std::vector<std::string> const& arguments, std::string const& input) const;
    // The same on a terminal of its own.
    std::unique_ptr<zvtest::TerminalChild> startOnTerminal(std::vector<std::string> const& arguments) const;

    std::string url() const;
    std::string productRoot() const { return m_dir.file("product"); }
    std::string securityRoot() const;
    std::string log() const { return m_dir.file("peer.log"); }
    std::string servedCertificate() const;
    // The SHA-256 of the served certificate's DER form, 64 upper-case
    // hexadecimal digits, as Python's hashlib makes it.
    std::string servedFingerprint() const;
    zvtest::TempDir const& dir() const { return m_dir; }

private:
    zvtest::TempDir m_dir;
    std::unique_ptr<zvtest::PeerProcess> m_peer;
    bool m_tls = false;
};

} // namespace secclienttest
