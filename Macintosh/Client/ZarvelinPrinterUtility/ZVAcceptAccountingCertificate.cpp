/*
 * Answers the accept-accounting-certificate command: zvAnswerAcceptCertificate checks argv, parses
 * SERVER[:PORT] with parseServer and normalizes an optional expected fingerprint. acceptShown then
 * fetches the fingerprint of the certificate the server shows, connecting with the rights of the
 * user running it, and compares it with the expected one. It hands the fingerprint to the setup
 * helper, which stores it as root. Each message is a zvSetupText template whose %0, %1, %2
 * filledIn replaces in order, giving one line on err per failure or one on out on success. The
 * statuses are 2 for bad arguments, 1 for a failed fetch, mismatch or helper, and 0 when accepted.
 */
#include "ZVAcceptAccountingCertificate.h"

#include "BootstrapCertificateProbe.h"
#include "CommunicationsError.h"
#include "HandshakeStalledError.h"
#include "VNTLibraryLoggerToZVTraceAdapter.h"
#include "ZVCertificateFingerprint.h"
#include "ZVProgramTexts.h"
#include "ZVProtocol_YAL.h"
#include "ZVSetupHelperClient.h"
#include "ZVStringUtil.h"
#include "zvCFStringUtils.h"

#include <charconv>
#include <exception>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>

namespace {

constexpr char kProgram[] = "ZarvelinPrinterUtility";
constexpr char kFingerprintOption[] = "--fingerprint";

// port keeps the protocol's port unless the text names one.
struct Server
{
    std::string name;
    unsigned short port = static_cast<unsigned short>(ZVProtocol_YAL::kPort);
};

// A port from 1 to 65535, all digits.
bool parsePort(std::string_view text, unsigned short& port)
{
    unsigned value = 0;
    // from_chars takes no sign or leading space. An overflow yields an error code, and text left
    // after the digits fails the end check. Examples: "2910" gives 2910, while "0", "70000", "29x"
    // and "" are all refused.
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > 65535)
        return false;
    port = static_cast<unsigned short>(value);
    return true;
}

// "name", "name:port", an IPv6 address alone ("::1") or in brackets,
// followed by its port or not ("[::1]", "[::1]:2910"); false for an empty
// name or a port that is not a number from 1 to 65535.
bool parseServer(std::string_view text, Server& server)
{
    std::string_view rest;
    // "[::1]:2910" finds ']' at index 4, takes name "::1" and rest ":2910". "[::1]x" is refused,
    // and "[]" leaves an empty name, refused at the end.
    if (text.starts_with('[')) {
        std::size_t const close = text.find(']');
        if (close == std::string_view::npos)
            return false;
        server.name = std::string(text.substr(1, close - 1));
        rest = text.substr(close + 1);
        if (!rest.empty() && !rest.starts_with(':'))
            return false;
    } else if (std::size_t const colon = text.find(':'); colon != text.rfind(':')) {
        server.name = std::string(text);
    } else {
        server.name = std::string(text.substr(0, colon));
        rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon);
    }
    // substr(1) drops the colon: "host:" leaves an empty port text, which parsePort refuses.
    if (!rest.empty() && !parsePort(rest.substr(1), server.port))
        return false;
    // ":2910" leaves an empty name and is refused here.
    return !server.name.empty();
}

// The fingerprint of the certificate the server shows; empty when none came.
std::string shownFingerprint(Server const& server)
{
    // Exceptions from connecting are not caught here; fetchFingerprint turns them into a message.
    auto const logger = std::make_shared<VNTLibraryLoggerToZVTraceAdapter>();
    return zvCertificateSummary(VNT::ClientCommunications::getCertificateByConnecting(logger, server.name, server.port))
        .fingerprint;
}

// As the command takes it: an IPv6 address in brackets. Every line of
// the command's output names the server so.
std::string addressOf(Server const& server)
{
    // Only the IPv6 forms of parseServer leave a colon in the name, so brackets bring that form
    // back. "::1" with 2910 gives "[::1]:2910", and "host" gives "host:2910".
    bool const ipv6 = server.name.find(':') != std::string::npos;
    return (ipv6 ? "[" + server.name + "]" : server.name) + ":" + std::to_string(server.port);
}

// A text of the table with its numbered values in place, the last one
// (the words of another program, or the user's) filled in last.
std::string filledIn(std::string text, std::initializer_list<std::string> values)
{
    // Each replacement scans the whole text again. A "%1" inside an earlier value could be
    // replaced by a later step, but the last value is never scanned after it goes in.
    int number = 0;
    for (std::string const& value : values)
        zvReplaceSubstr(text, "%" + std::to_string(number++), value);
    return text;
}

// The connection's failure in the user's words; the transport's own text
// and code stay in the trace.
std::string failureWords(std::exception const& error)
{
    using namespace VNT::ClientCommunications;
    // A stalled handshake is checked first; its seconds fill %0.
    if (auto const* stalled = dynamic_cast<HandshakeStalledError const*>(&error))
        return filledIn(zvSetupText("Connect_HandshakeStalled", "the server accepted the connection but did not "
                                                                "finish its TLS handshake within %0 s"),
                        {std::to_string(stalled->seconds())});
    auto const* transport = dynamic_cast<CommunicationsError const*>(&error);
    // An exception of neither kind is shown by its own what() text.
    if (transport == nullptr)
        return error.what();
    switch (TransportCauseOf(*transport)) {
    case TransportCause::kUnknownName:
        return zvSetupText("Connect_UnknownName", "its name is not known");
    case TransportCause::kRefused:
        return zvSetupText("Connect_Refused", "the connection was refused");
    case TransportCause::kNoRoute:
        return zvSetupText("Connect_NoRoute", "there is no network route to it");
    case TransportCause::kNoAnswer:
        return zvSetupText("Connect_NoAnswer", "it did not answer in time");
    case TransportCause::kNoConnection:
        return zvSetupText("Connect_NoConnection", "no connection could be made");
    case TransportCause::kBrokeOff:
        return zvSetupText("Connect_BrokeOff", "the connection broke off");
    // kNone, and any cause this switch does not list, fall through to the transport's own text.
    case TransportCause::kNone:
        break;
    }
    return error.what();
}

// The setup helper writes it, as root: its status, with text its words.
int saveFingerprint(std::string const& server, std::string const& fingerprint, std::string& text)
{
    // The input is empty because the helper reads standard input only for add-queue and
    // save-preferences. Only the name goes, without the port, so the pin is kept per server name.
    return zvRunSetupHelper({"accept-certificate", server, fingerprint}, {}, text);
}

// The fingerprint of the certificate the server shows now; nullopt, told
// on err, when there is none.
std::optional<std::string> fetchFingerprint(Server const& server, std::ostream& err)
{
    std::string fingerprint;
    // Only std::exception is caught; it becomes one line naming the address and the reason.
    try {
        fingerprint = shownFingerprint(server);
    } catch (std::exception const& error) {
        err << zvJoinedLine(kProgram, filledIn(zvSetupText("AcceptCert_NoConnection", "can't connect to %0 (%1)"),
                                               {addressOf(server), failureWords(error)}))
            << "\n";
        return std::nullopt;
    }
    if (fingerprint.empty()) {
        err << zvJoinedLine(kProgram, filledIn(zvSetupText("AcceptCert_NoCertificate", "%0 showed no certificate"),
                                               {addressOf(server)}))
            << "\n";
        return std::nullopt;
    }
    return fingerprint;
}

// Accepts what the server shows, when it is the expected certificate (any,
// when none is expected).
int acceptShown(Server const& server, std::string const& expected, std::ostream& out, std::ostream& err,
                ZVHelperEndLine const& why)
{
    std::optional<std::string> const fingerprint = fetchFingerprint(server, err);
    if (!fingerprint)
        return 1;
    // The grouped form is only for display; the comparison and the helper use the fingerprint as
    // it came.
    std::string const grouped = zvGroupedFingerprint(*fingerprint);
    // An empty expected means no --fingerprint was given, so any certificate shown is accepted.
    if (!expected.empty() && *fingerprint != expected) {
        err << zvJoinedLine(kProgram, filledIn(zvSetupText("AcceptCert_OtherCertificate",
                                                           "%0 shows a certificate with the SHA-256 fingerprint %1, "
                                                           "not %2: nothing was accepted"),
                                               {addressOf(server), grouped, zvGroupedFingerprint(expected)}))
            << "\n";
        return 1;
    }
    std::string text;
    if (int const status = saveFingerprint(server.name, *fingerprint, text); status != 0) {
        // why turns the helper's status and words into a reason. Trailing newlines are cut so the
        // reason fits inside one err line.
        std::string line = why(status, text);
        while (line.ends_with('\n'))
            line.pop_back();
        err << zvJoinedLine(kProgram, filledIn(zvSetupText("AcceptCert_NotAccepted",
                                                           "the certificate of %0 (SHA-256 %1) was not accepted: %2"),
                                               {addressOf(server), grouped, line}))
            << "\n";
        return 1;
    }
    out << filledIn(zvSetupText("AcceptCert_Accepted", "Accepted the certificate of %0: SHA-256 %1"),
                    {addressOf(server), grouped})
        << "\n";
    return 0;
}

} // namespace

std::optional<int> zvAnswerAcceptCertificate(int argc, char const* const* argv, std::ostream& out, std::ostream& err,
                                             ZVHelperEndLine const& why)
{
    // Any other argv gives nullopt, so the caller can go on to its other commands.
    if (argc < 2 || std::string_view(argv[1]) != kZVAcceptCertificateOption)
        return std::nullopt;
    Server server;
    // The option counts only as argv[3] with exactly five arguments; any other count but 3 gets
    // the usage text and 2.
    bool const expecting = argc == 5 && std::string_view(argv[3]) == kFingerprintOption;
    if ((argc != 3 && !expecting) || !parseServer(argv[2], server)) {
        err << zvSetupText("AcceptCert_Usage",
                           "Usage: ZarvelinPrinterUtility --accept-accounting-certificate SERVER[:PORT]\n"
                           "                              [--fingerprint FINGERPRINT]")
            << "\n";
        return 2;
    }
    // zvNormalizedFingerprint gives empty for a text that is no fingerprint. expecting tells that
    // case apart from no --fingerprint at all.
    std::string const expected = expecting ? zvNormalizedFingerprint(argv[4]) : std::string();
    if (expecting && expected.empty()) {
        err << zvJoinedLine(kProgram, filledIn(zvSetupText("AcceptCert_NotAFingerprint",
                                                           "%0 is not a SHA-256 fingerprint: 64 hexadecimal digits, "
                                                           "grouped or not"),
                                               {argv[4]}))
            << "\n";
        return 2;
    }
    return acceptShown(server, expected, out, err, why);
}
