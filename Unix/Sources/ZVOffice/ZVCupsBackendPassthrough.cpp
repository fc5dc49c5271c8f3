// Passthrough: the job goes straight to the printer through a port monitor,
// by LPR when the device URI names a queue, else raw TCP.
#include "LPRMonitor.h"
#include "RawPortMonitor.h"
#include "ZVCupsBackend.h"
#include "ZVCupsSignals.h"
#include "ZVSignalWait.h"
#include "ZVStringConv.h"
#include "ZVTraceFunction.h"
#include "ZVZarvelinOfficePrefs.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <sstream>
#include <vector>

#include <netdb.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The piece size of print data that comes through a pipe: large pieces
// keep the copy at few system calls.
constexpr std::size_t kPrinterPiece = 128 * 1024;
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
        tracer.log(L"getaddrinfo failed on ", name, L" with error ", error);
    } else if (found == nullptr) {
        tracer.log(L"getaddrinfo claims to have succeeded on ", name, L" but pAddrInfo is NULL.");
    } else if (found->ai_addr == nullptr) {
        tracer.log(L"getaddrinfo claims to have succeeded on ", name, L" but pAddrInfo->ai_addr is NULL.");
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

// The bytes from the offset to the end of a regular file; 0 for anything
// else (a pipe), whose size only reading it to the end tells.
long long regularFileRest(int file)
{
    struct stat status = {};
    if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode))
        return 0;
    off_t const offset = ::lseek(file, 0, SEEK_CUR);
    return offset < 0 || offset > status.st_size ? 0 : status.st_size - offset;
}

// The shared preference LPRSpoolLimitMB in bytes; 0 (the monitor's
// default) when it is not set.
long long spoolLimitPreference()
{
    constexpr long long mebibyte = 1024 * 1024;
    unsigned long const megabytes = ZVZarvelinOfficePrefs::zvGetLPRSpoolLimitMB();
    return static_cast<long long>(std::min<unsigned long>(megabytes, 1UL << 30)) * mebibyte;
}

} // namespace

std::unique_ptr<ZVPortMonitorIf> ZVCupsBackend::MakePortMonitor(long long dataSize) const
{
    ZVTrace tracer(true);
    if (!m_wstrQueueName.empty()) {
        std::wstring workstation;
        LookupLocalHostname(workstation);
        tracer.log(L"Creating LPRMonitor");
        auto monitor =
            std::make_unique<LPRMonitor>(W2Astring(m_wstrQueueName), W2Astring(workstation), dataSize, false, false);
        monitor->limitSpool(spoolLimitPreference());
        return monitor;
    }
    unsigned long const port = rawPort(m_wstrPrinterPort);
    tracer.log(L"Creating RawPortMonitor");
    return std::make_unique<RawPortMonitor>(port, false);
}

bool ZVCupsBackend::SendJobToPrinter(FILE* file)
{
    bool result = false;
    ZVTraceFunction tracer(L"ZVCupsBackend::SendJobToPrinter", eFuncRetBoolAlpha, &result, true);
    // Nothing has read the job yet, so stdio holds none of it: the
    // descriptor is where the job starts.
    int const job = ::fileno(file);
    long long const size = regularFileRest(job);
    std::unique_ptr<ZVPortMonitorIf> const monitor = MakePortMonitor(size);
    std::string const printer = W2Astring(m_wstrPrinterIPAddres);
    auto const failed = [this, &tracer](wchar_t const* step, std::string const& cause) {
        if (step != nullptr)
            tracer.log(step, L" failed.");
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
    std::string const notTaken = "the printer at " + printer + " did not take the job";
    // A queue takes an LPR job whole or not at all, wherever on its way it
    // failed; raw data the printer may have begun to print.
    std::string const copyFailed =
        m_wstrQueueName.empty() ? "can't send the job data to the printer at " + printer : notTaken;
    if (!CopyToPrinter(*monitor, job, size, total)) {
        m_bJobTooLarge = monitor->jobTooLarge();
        return m_iReadError != 0 ? result
                                 : failed(nullptr, monitor->failure().empty() ? copyFailed : monitor->failure());
    }
    if (!monitor->endDocPort())
        return failed(L"endDocPort", monitor->failure().empty() ? notTaken : monitor->failure());
    tracer.log(L"iTotalBytesSent = ", total);
    // The LPR printer acknowledged the data file; a raw printer has every
    // byte once the connection is closed.
    monitor->closePort();
    NoteDelivered();
    return result = true;
}

// A regular file goes whole, the kernel moving its pages to the socket;
// anything else in pieces as it comes.
bool ZVCupsBackend::CopyToPrinter(ZVPortMonitorIf& monitor, int job, long long size, long long& total)
{
    if (size > 0)
        total = monitor.writeDocPortFile(job, size);
    else if (!CopyPiecesToPrinter(monitor, job, total))
        return false;
    if (size == 0 || total == size)
        return true;
    ZVTrace tracer(true);
    tracer.log(L"writeDocPort failed.");
    return false;
}

// A read error ends the copy before endDocPort: the printer never gets a
// job cut short as if it were whole. So does a cancel, before the next
// piece: data that never ends (or never comes) cannot outlast it.
bool ZVCupsBackend::CopyPiecesToPrinter(ZVPortMonitorIf& monitor, int job, long long& total)
{
    std::vector<unsigned char> piece(kPrinterPiece);
    for (;;) {
        ZVReadResult const read = zvReadAllUnlessSignalled(job, piece.data(), piece.size());
        if (read.end == ZVReadEnd::kSignalled || gError != 0) {
            ZVTrace tracer(true);
            tracer.log(L"Job cancelled while copying, after ", total, L" bytes");
            return false;
        }
        auto const length = static_cast<long>(read.count);
        if (length > 0 && monitor.writeDocPort(piece.data(), length) != length) {
            ZVTrace tracer(true);
            tracer.log(L"writeDocPort failed.");
            return false;
        }
        total += length;
        if (read.end == ZVReadEnd::kFailed) {
            m_iReadError = errno != 0 ? errno : EIO;
            return false;
        }
        if (read.end == ZVReadEnd::kEndOfStream)
            return true;
    }
}
