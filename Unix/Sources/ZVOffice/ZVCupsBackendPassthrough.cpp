// Passthrough: the job goes straight to the printer through a port monitor,
// by LPR when the device URI names a queue, else raw TCP.
#include "LPRMonitor.h"
#include "RawPortMonitor.h"
#include "ZVBackendTrace.h"
#include "ZVCupsBackend.h"
#include "ZVStringConv.h"
#include "ZVTraceFunction.h"

#include <array>
#include <cerrno>
#include <memory>
#include <sstream>

#include <netdb.h>
#include <netinet/in.h>

namespace {

// The passthrough copy's piece size.
constexpr std::size_t kPrinterPiece = 4096;
constexpr unsigned long kRawDefaultPort = 9100;

struct AddrInfoFree
{
    void operator()(addrinfo* info) const { freeaddrinfo(info); }
};

// The printer's IPv4 address (network byte order) from its address text.
bool ipAddress2ul(std::string const& address, unsigned long& ip)
{
    bool result = false;
    ZVTraceFunction tracer(L"ZVPrintMonitor::ipAddress2ul", eFuncRetBoolAlpha, &result, true);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    int const error = getaddrinfo(address.c_str(), nullptr, &hints, &found);
    std::unique_ptr<addrinfo, AddrInfoFree> const owner(found);
    std::wstring const name = A2Wstring(address);
    if (error != 0) {
        zvTraceRecord(tracer, L"getaddrinfo failed on ", name, L" with error ", error);
    } else if (found == nullptr) {
        zvTraceRecord(tracer, L"getaddrinfo claims to have succeeded on ", name, L" but pAddrInfo is NULL.");
    } else if (found->ai_addr == nullptr) {
        zvTraceRecord(tracer, L"getaddrinfo claims to have succeeded on ", name, L" but pAddrInfo->ai_addr is NULL.");
    } else {
        ip = reinterpret_cast<sockaddr_in const*>(found->ai_addr)->sin_addr.s_addr;
        result = true;
    }
    return result;
}

// 9100 for an empty port text, the leading decimal number of the text, or
// 0 for a text that does not start with one.
unsigned long rawPort(std::wstring const& text)
{
    unsigned long port = kRawDefaultPort;
    std::wistringstream stream(text);
    stream >> port;
    return port;
}

} // namespace

std::unique_ptr<ZVPortMonitorIf> ZVCupsBackend::MakePortMonitor() const
{
    ZVTrace tracer(true);
    if (!m_wstrQueueName.empty()) {
        std::wstring workstation;
        LookupLocalHostname(workstation);
        zvTraceRecord(tracer, L"Creating LPRMonitor");
        return std::make_unique<LPRMonitor>(W2Astring(m_wstrQueueName), W2Astring(workstation), 0, false, false);
    }
    unsigned long const port = rawPort(m_wstrPrinterPort);
    zvTraceRecord(tracer, L"Creating RawPortMonitor");
    return std::make_unique<RawPortMonitor>(port, false);
}

bool ZVCupsBackend::SendJobToPrinter(FILE* file)
{
    bool result = false;
    ZVTraceFunction tracer(L"ZVCupsBackend::SendJobToPrinter", eFuncRetBoolAlpha, &result, true);
    std::unique_ptr<ZVPortMonitorIf> const monitor = MakePortMonitor();
    std::string const printer = W2Astring(m_wstrPrinterIPAddres);
    auto const failed = [this, &tracer](wchar_t const* step, std::string const& cause) {
        if (step != nullptr)
            zvTraceRecord(tracer, step, L" failed.");
        Fail(Unable(cause));
        return false;
    };
    unsigned long address = 0;
    if (!ipAddress2ul(printer, address))
        return failed(nullptr, "can't resolve the printer address '" + printer + "'");
    if (!monitor->openPort(address))
        return failed(L"openPort", "can't connect to the printer at " + printer);
    if (!monitor->startDocPort(W2Astring(m_wstrUserName), W2Astring(m_wstrDocumentTitle)))
        return failed(L"startDocPort", "the printer at " + printer + " refused the job");
    long long total = 0;
    if (!CopyToPrinter(*monitor, file, total))
        return m_iReadError != 0 ? result : failed(nullptr, "can't send the job data to the printer at " + printer);
    if (!monitor->endDocPort())
        return failed(L"endDocPort", "the printer at " + printer + " did not take the job");
    zvTraceRecord(tracer, L"iTotalBytesSent = ", total);
    monitor->closePort();
    return result = true;
}

// A read error ends the copy before endDocPort: the printer never gets a
// job cut short as if it were whole.
bool ZVCupsBackend::CopyToPrinter(ZVPortMonitorIf& monitor, FILE* file, long long& total)
{
    ZVTrace tracer(true);
    std::array<unsigned char, kPrinterPiece> piece;
    std::size_t count = 0;
    while ((count = std::fread(piece.data(), 1, piece.size(), file)) > 0) {
        auto const length = static_cast<long>(count);
        if (monitor.writeDocPort(piece.data(), length) != length) {
            zvTraceRecord(tracer, L"writeDocPort failed.");
            return false;
        }
        total += length;
    }
    if (!std::ferror(file))
        return true;
    m_iReadError = errno != 0 ? errno : EIO;
    return false;
}
