// The queue's operation policy asked of a scripted scheduler on a loopback
// port (CUPS_SERVER names it, as cupsd names its socket to a backend): the
// request's bytes, the answer read, and every failure giving no policy.
#include "ZVQueueOpPolicy.h"

#include "LoopbackListener.h"
#include "ScopedEnv.h"

#include <cstdint>
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <string>

namespace {

using zvtest::ListenerStep;
using zvtest::LoopbackListener;

constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";

std::string twoBytes(std::uint16_t value)
{
    return {static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
}

// One attribute of an IPP message: tag, name, one value.
std::string attribute(char tag, std::string const& name, std::string const& value)
{
    return tag + twoBytes(static_cast<std::uint16_t>(name.size())) + name +
           twoBytes(static_cast<std::uint16_t>(value.size())) + value;
}

// An IPP/2.0 answer with the status and, when printerGroup is not empty,
// a printer group that holds it.
std::string ippAnswer(std::uint16_t status, std::string const& printerGroup)
{
    std::string body = "\x02\x00" + twoBytes(status) + std::string("\x00\x00\x00\x01", 4) + "\x01" +
                       attribute('\x47', "attributes-charset", "utf-8") +
                       attribute('\x48', "attributes-natural-language", "en");
    if (!printerGroup.empty())
        body += "\x04" + printerGroup;
    body += "\x03";
    return "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

std::string policyAttribute(std::string const& policy)
{
    return attribute('\x42', "printer-op-policy", policy); // nameWithoutLanguage
}

class QueueOpPolicyTest : public ::testing::Test
{
protected:
    // The policy asked of a scheduler that plays the script.
    std::string askScripted(std::vector<ListenerStep> script, char const* queue = "Floor_2")
    {
        LoopbackListener listener(std::move(script));
        std::string const server = "127.0.0.1:" + std::to_string(listener.port());
        zvtest::ScopedEnv const named("CUPS_SERVER", server.c_str());
        cupsSetServer(nullptr); // the library keeps the server it found last
        std::string const policy = zvAskQueueOpPolicy(queue);
        m_request = listener.received();
        return policy;
    }

    static std::vector<ListenerStep> answering(std::string answer)
    {
        // The library sends the body without waiting for the go-ahead.
        return {ListenerStep::accept(), ListenerStep::readUntil("printer-op-policy"),
                ListenerStep::write(kContinue + std::move(answer)), ListenerStep::delay(std::chrono::milliseconds(50))};
    }

    void TearDown() override { cupsSetServer(nullptr); }

    std::string m_request;
};

TEST_F(QueueOpPolicyTest, ThePolicyOfTheNamedQueueIsAskedAndRead)
{
    EXPECT_EQ(askScripted(answering(ippAnswer(0, policyAttribute("authenticated")))), "authenticated");
    EXPECT_EQ(m_request.rfind("POST / HTTP/1.1\r\n", 0), 0u) << m_request;
    EXPECT_NE(m_request.find("Content-Type: application/ipp\r\n"), std::string::npos);
    // Get-Printer-Attributes, for the queue's URI, asking for the one attribute.
    std::size_t const body = m_request.find(std::string("\x00\x0b", 2));
    ASSERT_NE(body, std::string::npos);
    EXPECT_NE(m_request.find("/printers/Floor_2"), std::string::npos);
    EXPECT_NE(m_request.find(attribute('\x44', "requested-attributes", "printer-op-policy")), std::string::npos);

    EXPECT_EQ(askScripted(answering(ippAnswer(0, policyAttribute("default")))), "default");
}

// Whatever goes wrong, no policy comes back: the rules then take the
// submitter for one that nobody checked.
TEST_F(QueueOpPolicyTest, EveryFailureGivesNoPolicy)
{
    struct Case
    {
        char const* what;
        std::vector<ListenerStep> script;
    } const cases[] = {
        {"no such queue", answering(ippAnswer(0x0406, ""))},
        {"no such attribute", answering(ippAnswer(0, attribute('\x42', "printer-name", "Floor_2")))},
        {"a policy that is not a name", answering(ippAnswer(0, attribute('\x21', "printer-op-policy", "\0\0\0\1")))},
        {"an answer that is not IPP", answering("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello")},
        {"a refusal", answering("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")},
    };
    for (Case const& c : cases)
        EXPECT_EQ(askScripted(c.script), "") << c.what;
}

TEST_F(QueueOpPolicyTest, WithoutAQueueOrAServerThereIsNoPolicy)
{
    zvtest::ScopedEnv const named("CUPS_SERVER", "/nonexistent/cups.sock");
    cupsSetServer(nullptr);
    EXPECT_EQ(zvAskQueueOpPolicy(nullptr), "");
    EXPECT_EQ(zvAskQueueOpPolicy(""), "");
    EXPECT_EQ(zvAskQueueOpPolicy("Floor_2"), "");
}

} // namespace
