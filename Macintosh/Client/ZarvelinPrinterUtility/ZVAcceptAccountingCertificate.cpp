#include "ZVAcceptAccountingCertificate.h"

#include "BootstrapCertificateProbe.h"
#include "CFBase64.h"
#include "VNTLibraryLoggerToZVTraceAdapter.h"
#include "ZVCertificateFingerprint.h"
#include "ZVProtocol_YAL.h"
#include "ZVSetupHelperClient.h"

#include <charconv>
#include <exception>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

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
        err << "Usage: ZarvelinPrinterUtility " << kZVAcceptCertificateOption << " SERVER[:PORT]\n";
        return 2;
    }
    std::string fingerprint;
    try {
        fingerprint = shownFingerprint(server);
    } catch (std::exception const& error) {
        err << "ZarvelinPrinterUtility: " << error.what() << "\n";
        return 1;
    }
    if (fingerprint.empty()) {
        err << "ZarvelinPrinterUtility: " << server.name << ":" << server.port << " showed no certificate\n";
        return 1;
    }
    std::string text;
    if (int const status = saveFingerprint(server.name, fingerprint, text); status != 0) {
        std::string line = why(status, text);
        while (line.ends_with('\n'))
            line.pop_back();
        err << "ZarvelinPrinterUtility: the certificate of " << server.name << " (SHA-256 " << fingerprint
            << ") was not accepted: " << line << "\n";
        return 1;
    }
    out << "Accepted the certificate of " << server.name << ": SHA-256 " << fingerprint << "\n";
    return 0;
}
