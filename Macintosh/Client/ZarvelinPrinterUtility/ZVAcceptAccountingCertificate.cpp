#include "ZVAcceptAccountingCertificate.h"

#include "BootstrapCertificateProbe.h"
#include "CFBase64.h"
#include "CommunicationsError.h"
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
#include <vector>

namespace {

constexpr char kProgram[] = "ZarvelinPrinterUtility";

struct Server
{
    std::string name;
    unsigned short port = static_cast<unsigned short>(ZVProtocol_YAL::kPort);
};

// "name" or "name:port"; false for an empty name or a port that is not a
// number from 1 to 65535.
bool parseServer(std::string_view text, Server& server)
{
    std::size_t const colon = text.rfind(':');
    server.name = std::string(text.substr(0, colon));
    if (colon != std::string_view::npos) {
        std::string_view const port = text.substr(colon + 1);
        unsigned value = 0;
        auto const [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
        if (error != std::errc() || end != port.data() + port.size() || value < 1 || value > 65535)
            return false;
        server.port = static_cast<unsigned short>(value);
    }
    return !server.name.empty();
}

// The fingerprint of the certificate the server shows; empty when none came.
std::string shownFingerprint(Server const& server)
{
    auto const logger = std::make_shared<VNTLibraryLoggerToZVTraceAdapter>();
    std::string const base64 = VNT::ClientCommunications::getCertificateByConnecting(logger, server.name, server.port);
    std::vector<UInt8> der;
    if (base64.empty() || !zvCFBase64Decode(base64, der))
        return {};
    return zvCertificateFingerprint(std::string(der.begin(), der.end()));
}

std::string addressOf(Server const& server)
{
    return server.name + ":" + std::to_string(server.port);
}

// The connection's failure in the user's words; the transport's own text
// and code stay in the trace.
std::string failureWords(std::exception const& error)
{
    using namespace VNT::ClientCommunications;
    auto const* transport = dynamic_cast<CommunicationsError const*>(&error);
    if (transport == nullptr)
        return error.what();
    if (transport->refused())
        return zvSetupText("Connect_Refused", "the connection was refused");
    switch (TransportCauseOf(transport->cause())) {
    case TransportCause::kUnknownName:
        return zvSetupText("Connect_UnknownName", "its name is not known");
    case TransportCause::kNoAnswer:
        return zvSetupText("Connect_NoAnswer", "it did not answer in time");
    case TransportCause::kNoConnection:
        return zvSetupText("Connect_NoConnection", "no connection could be made");
    case TransportCause::kBrokeOff:
        return zvSetupText("Connect_BrokeOff", "the connection broke off");
    case TransportCause::kNone:
        break;
    }
    return error.what();
}

// A text of the table with its numbered values in place, the last one
// (the words of another program, or the user's) filled in last.
std::string filledIn(std::string text, std::initializer_list<std::string> values)
{
    int number = 0;
    for (std::string const& value : values)
        zvReplaceSubstr(text, "%" + std::to_string(number++), value);
    return text;
}

// The setup helper writes it, as root: its status, with text its words.
int saveFingerprint(std::string const& server, std::string const& fingerprint, std::string& text)
{
    return zvRunSetupHelper({"accept-certificate", server, fingerprint}, {}, text);
}

} // namespace

std::optional<int> zvAnswerAcceptCertificate(int argc, char const* const* argv, std::ostream& out, std::ostream& err,
                                             ZVHelperEndLine const& why)
{
    if (argc < 2 || std::string_view(argv[1]) != kZVAcceptCertificateOption)
        return std::nullopt;
    Server server;
    if (argc != 3 || !parseServer(argv[2], server)) {
        err << zvSetupText("AcceptCert_Usage",
                           "Usage: ZarvelinPrinterUtility --accept-accounting-certificate SERVER[:PORT]")
            << "\n";
        return 2;
    }
    std::string fingerprint;
    try {
        fingerprint = shownFingerprint(server);
    } catch (std::exception const& error) {
        err << zvJoinedLine(kProgram, filledIn(zvSetupText("AcceptCert_NoConnection", "can't connect to %0 (%1)"),
                                               {addressOf(server), failureWords(error)}))
            << "\n";
        return 1;
    }
    if (fingerprint.empty()) {
        err << zvJoinedLine(kProgram, filledIn(zvSetupText("AcceptCert_NoCertificate", "%0 showed no certificate"),
                                               {addressOf(server)}))
            << "\n";
        return 1;
    }
    std::string text;
    if (int const status = saveFingerprint(server.name, fingerprint, text); status != 0) {
        std::string line = why(status, text);
        while (line.ends_with('\n'))
            line.pop_back();
        err << zvJoinedLine(kProgram, filledIn(zvSetupText("AcceptCert_NotAccepted",
                                                           "the certificate of %0 (SHA-256 %1) was not accepted: %2"),
                                               {server.name, fingerprint, line}))
            << "\n";
        return 1;
    }
    out << filledIn(zvSetupText("AcceptCert_Accepted", "Accepted the certificate of %0: SHA-256 %1"),
                    {server.name, fingerprint})
        << "\n";
    return 0;
}
