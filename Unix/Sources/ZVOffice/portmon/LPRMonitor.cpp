#include "LPRMonitor.h"

#include "ZVCupsSignals.h"
#include "ZVFdIO.h"
#include "ZVStringConv.h"
#include "ZVTraceFunction.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ios>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

constexpr unsigned short kLprPort = 515;
constexpr unsigned short kFirstSourcePort = 721;
constexpr unsigned short kLastSourcePort = 731;
constexpr unsigned short kAnySourcePort = 0xFFFF;
constexpr unsigned long kLastJobNumber = 999;

// RFC 1179 bounds host and user names to 31 bytes and the banner job name
// to 99; the queue has no bound there, 255 keeps its line reasonable.
constexpr std::size_t kHostLimit = 31;
constexpr std::size_t kUserLimit = 31;
constexpr std::size_t kJobNameLimit = 99;
constexpr std::size_t kSourceNameLimit = 132;
constexpr std::size_t kQueueLimit = 255;

// The text without control characters, cut to limit bytes: nothing from a
// job title or a user name can end a line early or add one.
std::string lprText(std::string_view text, std::size_t limit)
{
    std::string clean;
    for (char const c : text) {
        auto const byte = static_cast<unsigned char>(c);
        if (clean.size() == limit)
            break;
        if (byte >= 0x20 && byte != 0x7F)
            clean.push_back(c);
    }
    return clean;
}

std::string spoolParent()
{
    char const* folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

ZVScopedFd namedSpoolUnlinked(std::string const& folder)
{
    std::string path = folder + "/zvpmon-spool-XXXXXX";
    ZVScopedFd spool(::mkostemp(path.data(), O_CLOEXEC));
    if (spool && ::unlink(path.c_str()) != 0)
        spool.reset();
    return spool;
}

// The bytes an unprivileged writer may still use on the file's file
// system; -1 when unknown.
long long freeBytes(int file)
{
    struct statvfs space = {};
    if (::fstatvfs(file, &space) != 0)
        return -1;
    return static_cast<long long>(space.f_bavail) * static_cast<long long>(space.f_frsize);
}

bool portTaken(int error)
{
    return error == EADDRINUSE || error == EADDRNOTAVAIL;
}

} // namespace

LPRMonitor::LPRMonitor(std::string const& queue, std::string const& hostName, long long dataSize, bool useOtherPorts,
                       bool noWaitForAck)
    : m_queue(lprText(queue, kQueueLimit)), m_hostName(lprText(hostName, kHostLimit)), m_useOtherPorts(useOtherPorts),
      m_noWaitForAck(noWaitForAck), m_dataSize(dataSize)
{
}

LPRMonitor::~LPRMonitor()
{
    closePort();
}

bool LPRMonitor::openPort(unsigned long address)
{
    ZVTraceFunction scope(L"LPRMonitor::openPort", eFuncRetVoid, nullptr, true);
    m_address = address;
    scope.log(L"IP: '0x", std::hex, address, std::dec, L"'");
    scope.log(L"Queue: '", A2Wstring(m_queue), L"'");
    scope.log(L"Hostname: '", A2Wstring(m_hostName), L"'");
    scope.log(L"Useotherports: '", m_useOtherPorts, L"', Nowaitforack: '", m_noWaitForAck, L"'");
    return true;
}

bool LPRMonitor::startDocPort(std::string const& user, std::string const& document)
{
    ZVTraceFunction scope(L"LPRMonitor::startDocPort", eFuncRetVoid, nullptr, true);
    m_user = user;
    m_document = document;
    m_jobNumber = m_jobNumber + 1 > kLastJobNumber ? 1 : m_jobNumber + 1;
    scope.log(L"Parms - User: ", A2Wstring(user), L"; Doc: ", A2Wstring(document), L"; Datasize: ", m_dataSize);
    scope.log(L"User: ", A2Wstring(user), L"; Document: ", A2Wstring(document), L"; JobId: ", m_jobNumber);
    return true;
}

long LPRMonitor::writeDocPort(unsigned char const* data, long length)
{
    if (m_failed)
        return 0;
    return m_dataSize == 0 ? spoolPiece(data, length) : sendPiece(data, length);
}

void LPRMonitor::limitSpool(long long bytes)
{
    m_spoolLimit = bytes > 0 ? bytes : kDefaultSpoolLimit;
}

long LPRMonitor::spoolPiece(unsigned char const* data, long length)
{
    if (m_firstPiece) {
        m_firstPiece = false;
        m_failed = !openSpool();
    }
    if (!m_spool || !spoolTakes(length))
        return 0;
    if (!zvWriteAll(m_spool.get(), data, static_cast<std::size_t>(length))) {
        m_failure = "can't spool the job in " + m_spoolFolder + ": " + std::strerror(errno);
        m_spool.reset();
        return 0;
    }
    m_spooled += length;
    return length;
}

// A job from a pipe is spooled whole before the printer hears of it: the
// limit keeps one job from taking the folder, the reserve keeps it from
// filling the file system the folder shares with CUPS's own spool.
bool LPRMonitor::spoolTakes(long length)
{
    constexpr long long mebibyte = 1024 * 1024;
    long long const free = freeBytes(m_spool.get());
    if (m_spooled + length > m_spoolLimit) {
        m_jobTooLarge = true;
        m_failure = "the job is larger than the " + std::to_string(m_spoolLimit / mebibyte) +
                    " MiB that LPR jobs from a pipe may spool (preference LPRSpoolLimitMB)";
    } else if (free >= 0 && free - length < kSpoolFreeReserve) {
        m_failure = "not enough free space in " + m_spoolFolder + " to spool the job (" +
                    std::to_string(free / mebibyte) + " MiB free)";
    } else {
        return true;
    }
    ZVTraceFunction scope(L"LPRMonitor::spoolTakes", eFuncRetVoid, nullptr, true);
    scope << eZVSeverityError;
    scope.log(L"Spool refused after ", m_spooled, L" bytes: ", A2Wstring(m_failure));
    m_spool.reset();
    return false;
}

// The spool has no name from its first byte, so that no end of the
// process, SIGKILL included, can leave it behind; a file system without
// O_TMPFILE gets a named file that loses its name at once.
bool LPRMonitor::openSpool()
{
    ZVTraceFunction scope(L"LPRMonitor::openSpool", eFuncRetVoid, nullptr, true);
    scope.log(L"Datasize unknown, spooling job");
    std::string const folder = spoolParent();
    m_spoolFolder = folder;
    m_spool.reset(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (!m_spool && (errno == EOPNOTSUPP || errno == EISDIR))
        m_spool = namedSpoolUnlinked(folder);
    if (!m_spool) {
        int const error = errno;
        scope << eZVSeverityError;
        scope.log(L"Cannot make a spool file in '", A2Wstring(folder), L"', error ", error);
        m_failure = "can't make a spool file in " + folder + ": " + std::strerror(error);
        return false;
    }
    scope.log(L"Opened an unnamed spool file in '", A2Wstring(folder), L"'");
    return true;
}

long LPRMonitor::sendPiece(unsigned char const* data, long length)
{
    if (!startedAtPrinter())
        return 0;
    long const sent = sendLPRData(reinterpret_cast<char const*>(data), length, false, false);
    if (sent == length)
        return length;
    m_failed = true;
    return 0;
}

// The data command has announced the size, so a file goes only whole, as
// the one piece of the data file.
long long LPRMonitor::writeDocPortFile(int file, long long length)
{
    if (m_failed || !m_firstPiece || length != m_dataSize || length == 0 || !startedAtPrinter())
        return 0;
    m_stage = Stage::kInStep;
    if (m_network->PrinterSendFile(file, length, 0) == length)
        return length;
    m_failed = true;
    return 0;
}

bool LPRMonitor::startedAtPrinter()
{
    if (!m_firstPiece)
        return true;
    if (startJobAtPrinter())
        return true;
    m_failed = true;
    abandonAtPrinter();
    return false;
}

bool LPRMonitor::startJobAtPrinter()
{
    ZVTraceFunction scope(L"LPRMonitor::writeDocPort", eFuncRetVoid, nullptr, true);
    scope.log(L"First writeport of actual print");
    // A header that failed part-way has started a job at the printer;
    // sending it again would make a second, so the job ends here.
    if (!connectToPrinter() || !sendLPRHeader(m_dataSize))
        return false;
    m_firstPiece = false;
    return true;
}

bool LPRMonitor::connectToPrinter()
{
    ZVTraceFunction scope(L"LPRMonitor::connectToPrinter", eFuncRetVoid, nullptr, true);
    if (m_useOtherPorts) {
        m_network->SetSocketAddress(m_address, kLprPort, kAnySourcePort);
        return m_network->ConnectSocket();
    }
    // Every pass over the source ports counts as one connect attempt, so a
    // host whose ports stay taken ends the job like a printer that is off.
    for (unsigned pass = 0; pass < zvPortMonitorTiming().connectAttempts && gError == 0; ++pass) {
        for (unsigned short port = kFirstSourcePort; port <= kLastSourcePort; ++port) {
            m_network->SetSocketAddress(m_address, kLprPort, port);
            if (m_network->ConnectSocket())
                return true;
            if (!portTaken(m_network->lastError())) {
                scope << eZVSeverityError;
                scope.log(L"Cannot connect from local port ", port, L", error ", m_network->lastError());
                return false;
            }
        }
    }
    scope << eZVSeverityError;
    scope.log(L"Local ports ", kFirstSourcePort, L" to ", kLastSourcePort, L" stayed in use");
    return false;
}

std::string LPRMonitor::fileName(std::string_view prefix) const
{
    char number[8];
    std::snprintf(number, sizeof number, "%03lu", m_jobNumber);
    return std::string(prefix) + number + m_hostName;
}

std::string LPRMonitor::controlFile() const
{
    std::string const dataFile = fileName("dfA");
    return "H" + m_hostName + "\n" + "P" + lprText(m_user, kUserLimit) + "\n" + "J" +
           lprText(m_document, kJobNameLimit) + "\n" + "l" + dataFile + "\n" + "U" + dataFile + "\n" + "N" +
           lprText(m_document, kSourceNameLimit) + "\n";
}

bool LPRMonitor::sendLPRHeader(long long dataSize)
{
    ZVTraceFunction scope(L"LPRMonitor::sendLPRHeader", eFuncRetVoid, nullptr, true);
    scope.log(L"Sending LPR header");
    std::string const control = controlFile();
    struct Message
    {
        std::string bytes;
        wchar_t const* failure;
    };
    Message const messages[] = {
        {"\x02" + m_queue + "\n", L"Error initiating receive job mode for queue"},
        {"\x02" + std::to_string(control.size()) + " " + fileName("cfA") + "\n",
         L"Error sending control filesize and name to printer"},
        {control + std::string(1, '\0'), L"Error sending control file to printer"},
        {"\x03" + std::to_string(dataSize) + " " + fileName("dfA") + "\n",
         L"Error sending datasize and dataname to the printer"},
    };
    for (Message const& message : messages) {
        long const length = static_cast<long>(message.bytes.size());
        if (sendLPRData(message.bytes.data(), length, true, true) != length) {
            scope << eZVSeverityError;
            scope.log(message.failure);
            // Until the printer accepts the receive-job command no job is
            // open there, and the abort would be read as a command of its own.
            if (&message == &messages[0])
                m_stage = Stage::kNothingSent;
            return false;
        }
    }
    return true;
}

// endsStep: the data ends a line or a file of the exchange, after which the
// printer reads the next subcommand.
long LPRMonitor::sendLPRData(char const* data, long length, bool waitForAck, bool endsStep)
{
    m_stage = Stage::kInStep;
    int const sent = m_network->PrinterSend(data, static_cast<int>(length), 0);
    if (sent == length && endsStep)
        m_stage = Stage::kBetweenSteps;
    if (sent != length) {
        ZVTraceFunction scope(L"LPRMonitor::sendLPRData", eFuncRetVoid, nullptr, true);
        scope << eZVSeverityError;
        scope.log(L"Error: only sent ", sent, L" of ", length, L" bytes to the printer.");
        return 0;
    }
    return !waitForAck || receiveAcknowledgement() ? sent : 0;
}

bool LPRMonitor::receiveAcknowledgement()
{
    char answer = 0;
    int received = 0;
    if (m_network->GetInput(&answer, 1, received, 0) && answer == '\0')
        return true;
    ZVTraceFunction scope(L"LPRMonitor::receiveAcknowledgement", eFuncRetVoid, nullptr, true);
    scope << eZVSeverityError;
    if (received == 1)
        scope.log(L"The printer refused the step with ", static_cast<int>(static_cast<unsigned char>(answer)));
    else
        scope.log(L"No acknowledgement from the printer");
    return false;
}

bool LPRMonitor::endDocPort()
{
    bool result = true;
    ZVTraceFunction scope(L"LPRMonitor::endDocPort", eFuncRetBoolAlpha, &result, true);
    if (m_dataSize == 0 && m_spool)
        result = sendSpool();
    if (result && m_network->connected())
        result = endDataFile();
    if (!result) {
        abandonAtPrinter();
        return result;
    }
    scope.log(L"Closing network connection to printer");
    return result = m_network->CloseSocket();
}

// The job at the printer is not whole: between steps the abort subcommand
// has the printer delete what it received of it; in the middle of a step
// a reset leaves a file without its end, which the printer drops (a close
// would queue the rest for a printer that may not read it for minutes).
void LPRMonitor::abandonAtPrinter()
{
    if (!m_network->connected())
        return;
    ZVTraceFunction scope(L"LPRMonitor::abandonAtPrinter", eFuncRetVoid, nullptr, true);
    if (m_stage == Stage::kBetweenSteps && m_network->PrinterSendNow("\x01\n", 2)) {
        scope.log(L"Sent the printer the abort of the job");
        m_network->CloseSocket();
        return;
    }
    scope.log(L"Resetting the connection in the middle of a step: the printer drops the unfinished job");
    m_network->ResetSocket();
}

bool LPRMonitor::sendSpool()
{
    ZVTraceFunction scope(L"LPRMonitor::sendSpool", eFuncRetVoid, nullptr, true);
    scope.log(L"Job spooled, now printing to printer");
    m_firstPiece = true;
    struct stat status = {};
    if (::fstat(m_spool.get(), &status) != 0 || ::lseek(m_spool.get(), 0, SEEK_SET) != 0) {
        m_spool.reset();
        return false;
    }
    m_dataSize = status.st_size;
    bool const sent = m_dataSize == 0 || writeDocPortFile(m_spool.get(), m_dataSize) == m_dataSize;
    m_spool.reset();
    if (sent) {
        scope.log(L"Wrote '", m_dataSize, L"' bytes");
        return true;
    }
    scope << eZVSeverityError;
    scope.log(L"Could not send the '", m_dataSize, L"' bytes spooled");
    return false;
}

bool LPRMonitor::endDataFile()
{
    ZVTraceFunction scope(L"LPRMonitor::endDataFile", eFuncRetVoid, nullptr, true);
    char const end = '\0';
    if (!m_noWaitForAck) {
        scope.log(L"Waiting for acknowledgement from printer");
        return sendLPRData(&end, 1, true, true) == 1;
    }
    scope.log(L"No waiting for acknowledgement from printer");
    bool const sent = sendLPRData(&end, 1, false, true) == 1;
    zvPortMonitorSleep(zvPortMonitorTiming().lprNoAckPause);
    return sent;
}

bool LPRMonitor::closePort()
{
    abandonAtPrinter();
    m_spool.reset();
    return true;
}
