// The queue's operation policy asked of a scripted scheduler on a loopback
// port (CUPS_SERVER names it, as cupsd names its socket to a backend): the
// request's bytes, the answer read, and every failure giving no policy.
#include "ZVQueueOpPolicy.h"

#include "LoopbackListener.h"
#include "ScopedEnv.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>

namespace {

using zvtest::ListenerStep;
using zvtest::LoopbackListener;

// Packs a 16-bit value high byte first, as IPP and its length fields expect: 0x0406 gives the
// bytes 0x04 then 0x06.
std::string twoBytes(std::uint16_t value)
{
    return {static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
}

// One attribute of an IPP message: tag, name, one value.
std::string attribute(char tag, std::string const& name, std::string const& value)
{
    // Each length comes before its bytes, so policyAttribute("default") is 1 + 2 + 17 + 2 + 7 = 29
    // bytes: the tag, the length 17, "printer-op-policy", the length 7, then "default".
    return tag + twoBytes(static_cast<std::uint16_t>(name.size())) + name +
           twoBytes(static_cast<std::uint16_t>(value.size())) + value;
}

// An IPP/2.0 message with the status, the operation group and, when
// printerGroup is not empty, a printer group that holds it.
std::string ippMessage(std::uint16_t status, std::string const& printerGroup)
{
    // Version 2.0, the given status, request id 1, then the operation group with charset and
    // language, so that every answer here opens just as a scheduler's would.
    std::string body = std::string("\x02\x00", 2) + twoBytes(status) + std::string("\x00\x00\x00\x01", 4) + "\x01" +
                       attribute('\x47', "attributes-charset", "utf-8") +
                       attribute('\x48', "attributes-natural-language", "en");
    // With an empty printerGroup the message holds only the operation group, as the "no such
    // queue" case uses.
    if (!printerGroup.empty())
        body += "\x04" + printerGroup;
    // Every message ends with the end tag, so a case that cuts bytes off the end also loses that
    // tag.
    return body + "\x03";
}

// Content-Length is taken from the body, so a body cut short in a case still matches its header;
// only the status line can be changed.
std::string httpAnswer(std::string const& body, char const* statusLine = "HTTP/1.1 200 OK")
{
    return std::string(statusLine) +
           "\r\nContent-Type: application/ipp\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string policyAttribute(std::string const& policy)
{
    return attribute('\x42', "printer-op-policy", policy); // nameWithoutLanguage
}

// A class has a policy of its own, asked under the classes' resource.
TEST(QueueOpPolicy, TheRequestAsksForTheOnePolicyOfTheQueueOrClass)
{
    struct Case
    {
        ZVDestinationKind kind;
        char const* uri;
    } const cases[] = {
        {ZVDestinationKind::kPrinter, "ipp://localhost/printers/Floor%203%2Fa_b"},
        {ZVDestinationKind::kClass, "ipp://localhost/classes/Floor%203%2Fa_b"},
    };
    for (Case const& c : cases) {
        // The expected IPP body, byte for byte: the queue name is percent-encoded into
        // printer-uri, "Floor 3/a_b" becoming "Floor%203%2Fa_b", with the space as %20, the slash
        // as %2F and the underscore kept; only the path differs between printer and class.
        std::string const ipp =
            std::string("\x02\x00\x00\x0b\x00\x00\x00\x01\x01", 9) + attribute('\x47', "attributes-charset", "utf-8") +
            attribute('\x48', "attributes-natural-language", "en") + attribute('\x45', "printer-uri", c.uri) +
            attribute('\x44', "requested-attributes", "printer-op-policy") + "\x03";
        // Content-Length must equal the IPP body's size, and "Connection: close" is part of the
        // expected text.
        EXPECT_EQ(zvQueuePolicyRequest("Floor 3/a_b", c.kind),
                  "POST / HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/ipp\r\nContent-Length: " +
                      std::to_string(ipp.size()) + "\r\nConnection: close\r\n\r\n" + ipp)
            << c.uri;
    }
}

// Whatever the answer holds besides a plain policy, no policy comes back:
// the rules then take the submitter for one that nobody checked.
TEST(QueueOpPolicy, OnlyAWholeSuccessfulAnswerNamesAPolicy)
{
    // Other attributes come before the policy in the printer group, so the parser has to step over
    // them to reach printer-op-policy.
    std::string const good = ippMessage(0, attribute('\x41', "printer-name", "Floor_2") +
                                               attribute('\x42', "printer-name", "") + // a second value
                                               policyAttribute("authenticated"));
    struct Case
    {
        char const* what;
        std::string answer;
        std::string policy;
    } const cases[] = {
        {"a plain answer", httpAnswer(good), "authenticated"},
        {"another policy", httpAnswer(ippMessage(0, policyAttribute("default"))), "default"},
        {"a successful status with a note", httpAnswer(ippMessage(0x0001, policyAttribute("default"))), "default"},
        {"an HTTP/1.0 answer", httpAnswer(good, "HTTP/1.0 200 OK"), "authenticated"},
        {"no such queue", httpAnswer(ippMessage(0x0406, "")), ""},
        {"a refusal with the attribute", httpAnswer(ippMessage(0x0400, policyAttribute("authenticated"))), ""},
        {"no such attribute", httpAnswer(ippMessage(0, attribute('\x42', "printer-name", "Floor_2"))), ""},
        {"an empty policy", httpAnswer(ippMessage(0, policyAttribute(""))), ""},
        {"a policy that is not a name", httpAnswer(ippMessage(0, attribute('\x44', "printer-op-policy", "x"))), ""},
        {"a policy cut short", httpAnswer(ippMessage(0, policyAttribute("authenticated")).substr(0, 70)), ""},
        {"no end tag", httpAnswer(ippMessage(0, "").substr(0, 62)), ""},
        {"a header cut short", httpAnswer("\x02\x00\x00"), ""},
        {"an HTTP refusal", httpAnswer(good, "HTTP/1.1 403 Forbidden"), ""},
        {"an HTTP status that only starts like 200", httpAnswer(good, "HTTP/1.1 2000 OK"), ""},
        {"no header end", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n", ""},
        {"not HTTP", "hello\r\n\r\n" + good, ""},
        {"nothing", "", ""},
    };
    for (Case const& c : cases) {
        char const* reason = nullptr;
        EXPECT_EQ(zvQueuePolicyFromAnswer(c.answer, &reason), c.policy) << c.what;
        // A reason is given exactly when no policy comes back: every empty result must say why,
        // and a found policy must carry none.
        EXPECT_EQ(reason == nullptr, !c.policy.empty()) << c.what;
    }
}

class QueueOpPolicyTest : public ::testing::Test
{
protected:
    // The policy asked of a scheduler that plays the script.
    std::string askScripted(std::vector<ListenerStep> script, char const* queue = "Floor_2",
                            ZVDestinationKind kind = ZVDestinationKind::kPrinter)
    {
        LoopbackListener listener(std::move(script));
        std::string const server = "127.0.0.1:" + std::to_string(listener.port());
        zvtest::ScopedEnv const named("CUPS_SERVER", server.c_str());
        std::string const policy = zvAskQueueOpPolicy(queue, kind);
        // What the listener got is kept, so a test can compare it with zvQueuePolicyRequest byte
        // for byte.
        m_request = listener.received();
        return policy;
    }

    static std::vector<ListenerStep> answering(std::string answer)
    {
        // The read stops at "printer-op-policy" followed by the end tag, which are the last bytes
        // of the request body, so the answer is written only once the whole request has arrived.
        return {ListenerStep::accept(), ListenerStep::readUntil("printer-op-policy\x03"),
                ListenerStep::write(std::move(answer)), ListenerStep::close()};
    }

    std::string m_request;
};

TEST_F(QueueOpPolicyTest, TheSchedulerNamedInTheEnvironmentIsAsked)
{
    EXPECT_EQ(askScripted(answering(httpAnswer(ippMessage(0, policyAttribute("authenticated"))))), "authenticated");
    // Without a kind the request is for a printer, under the printers' resource.
    EXPECT_EQ(m_request, zvQueuePolicyRequest("Floor_2"));
    EXPECT_EQ(askScripted(answering(httpAnswer(ippMessage(0, policyAttribute("default")))), "Floors",
                          ZVDestinationKind::kClass),
              "default");
    EXPECT_EQ(m_request, zvQueuePolicyRequest("Floors", ZVDestinationKind::kClass));
    // An answer in pieces is read whole.
    EXPECT_EQ(askScripted({ListenerStep::accept(), ListenerStep::readUntil("printer-op-policy\x03"),
                           ListenerStep::write(httpAnswer(ippMessage(0, policyAttribute("default"))), 7,
                                               std::chrono::milliseconds(2)),
                           ListenerStep::close()}),
              "default");
}

TEST_F(QueueOpPolicyTest, AConnectionThatEndsOrResetsGivesNoPolicy)
{
    // The server closes without writing anything, so no policy comes back.
    EXPECT_EQ(
        askScripted({ListenerStep::accept(), ListenerStep::readUntil("printer-op-policy\x03"), ListenerStep::close()}),
        "");
    // A status line with no header end, followed by a reset, is not taken as an answer.
    EXPECT_EQ(askScripted({ListenerStep::accept(), ListenerStep::readUntil("printer-op-policy\x03"),
                           ListenerStep::write("HTTP/1.1 200 OK\r\n"), ListenerStep::reset()}),
              "");
    // More than an answer may hold.
    EXPECT_EQ(askScripted(answering(httpAnswer(ippMessage(0, policyAttribute("authenticated")) +
                                               std::string(kZVMaxPolicyAnswerBytes, 'x')))),
              "");
}

TEST_F(QueueOpPolicyTest, WithoutAQueueOrAServerThereIsNoPolicy)
{
    // CUPS_SERVER here is a socket path that does not exist, so every call fails to connect; a
    // null or an empty queue name gives no policy as well.
    zvtest::ScopedEnv const named("CUPS_SERVER", "/nonexistent/cups.sock");
    EXPECT_EQ(zvAskQueueOpPolicy(nullptr), "");
    EXPECT_EQ(zvAskQueueOpPolicy(""), "");
    EXPECT_EQ(zvAskQueueOpPolicy("Floor_2"), "");
    // A port that nothing listens on: the refused connection gives no policy.
    zvtest::ScopedEnv const closed("CUPS_SERVER",
                                   ("127.0.0.1:" + std::to_string(LoopbackListener::closedPort())).c_str());
    EXPECT_EQ(zvAskQueueOpPolicy("Floor_2"), "");
}

} // namespace
