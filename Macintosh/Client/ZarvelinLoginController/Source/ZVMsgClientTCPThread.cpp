#include "ZVMsgClientTCPThread.h"

#include "ZVCF_Util.h"
#include "ZVConnect.h"
#include "ZVFdIO.h"
#include "ZVLastJobAccount.h"
#include "ZVMessageClientIf.h"
#include "ZVXML_Parser.h"
#include "zvCException.h"
#include "zvCFStringUtils.h"
#include "zvCFunctionTracer.h"
#include "zvErrorLog.h"

#include <cerrno>
#include <cstdint>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <vector>

namespace {

class StreamAttempts : public ZVConnectAttemptsIf
{
public:
    explicit StreamAttempts(std::chrono::milliseconds limit) : m_limit(limit) {}
    std::chrono::milliseconds waitLimit() override { return m_limit; }
    bool prepare(int, addrinfo const&) override { return true; }
    void failed(addrinfo const&, ZVConnectStep, int) override {}

private:
    std::chrono::milliseconds m_limit;
};

bool readWhole(int socket, void* buffer, std::size_t length)
{
    return zvReadAll(socket, buffer, length).end == ZVReadEnd::kFilled;
}

// The reader shows each message with carriage returns between its lines,
// as the messages window expects: CR LF and a lone LF both become CR.
std::string withCarriageReturns(std::string const& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n')
            continue;
        out.push_back(text[at] == '\n' ? '\r' : text[at]);
    }
    return out;
}

bool fieldText(CFDictionaryRef message, CFStringRef key, zvCFRef<CFStringRef>& value)
{
    CFStringRef const text = ZVCF_Util::getString(message, key, false);
    if (text == nullptr)
        return false;
    value = zvCFRef(zvCFRetain, text);
    return true;
}

} // namespace

ZVMsgClientTCPThread::ZVMsgClientTCPThread(ZVMessageClientIf& messages, ZVMessageClientTiming timing)
    : ZVSocketPThread("ZVMsgClientThread"), m_messages(messages), m_timing(std::move(timing))
{
}

ZVMsgClientTCPThread::~ZVMsgClientTCPThread()
{
    zvTerminate();
}

int ZVMsgClientTCPThread::zvInitialize()
{
    int result = 0;
    zvCFunctionTracer tracer("ZVMsgClientTCPThread::zvInitialize", &result, zvCFunctionTracer::eZVRetInt);
    try {
        zvWakeupSocInit();
        zvCreateThread();
    } catch (zvCException& error) {
        tracer.Trace(error, "");
        result = error.zvGetErrorCode();
    } catch (...) {
        tracer.Trace("Unknown exception.", true);
        result = -2;
    }
    return result;
}

int ZVMsgClientTCPThread::zvTerminate()
{
    m_running = false;
    ZVSocketPThread::zvTerminate();
    dropStream();
    return 0;
}

long ZVMsgClientTCPThread::zvThreadRun()
{
    zvCFunctionTracer tracer("ZVMsgClientTCPThread::zvThreadRun", nullptr, zvCFunctionTracer::eZVRetNone);
    try {
        serve();
    } catch (std::exception const& error) {
        tracer.Trace("STL exception:", error.what(), true);
    } catch (...) {
        tracer.Trace("Unknown exception.", true);
    }
    zvBroadcastShutdown();
    return 0;
}

void ZVMsgClientTCPThread::serve()
{
    m_running = true;
    while (m_running) {
        zvSetupSharedEngineSocket();
        ZVSocketPThreadWait const wait =
            zvWaitForSockets(m_iSharedEngineSocket.get(), POLLIN, std::chrono::milliseconds(-1));
        if (!m_running || zvThreadState() == kThreadStopping)
            break;
        if (wait.result < 0 && errno != EINTR) {
            zvErrorLog().LogPrintf("poll() failed. Will close socket, wait and continue. errno = %d", errno);
            dropStream();
            zvSleepUnlessWoken(m_timing.failurePause);
        } else if (wait.socketEvents != 0 && zvHandleVOKMsg() == MessageEnd::kStreamLost) {
            zvErrorLog().LogPrintf("Server-message stream lost - will reconnect.");
            dropStream();
            zvSleepUnlessWoken(m_timing.failurePause);
        }
        if (wait.wokenUp)
            zvDrainWakeup();
    }
    zvErrorLog().LogPrintf("Shutdown signal detected - exiting.");
}

void ZVMsgClientTCPThread::zvSetupSharedEngineSocket()
{
    while (!m_iSharedEngineSocket && m_running && zvThreadState() != kThreadStopping) {
        if (connectOnce())
            return;
        zvErrorLog().LogPrintf("Can't connect to Shared Engine. Will sleep and try again.");
        zvSleepUnlessWoken(m_timing.connectRetry);
    }
}

bool ZVMsgClientTCPThread::connectOnce()
{
    ZVAddressList addresses;
    if (zvResolveStream(m_timing.host.c_str(), m_timing.port, AF_INET, IPPROTO_TCP, AI_NUMERICHOST, addresses) != 0)
        return false;
    StreamAttempts attempts(m_timing.connectWait);
    ZVConnectOutcome outcome = zvConnectEach(addresses.get(), attempts, ZVOnTimeOut::kNextAddress);
    if (!outcome.socket || !zvSetBlocking(outcome.socket.get()))
        return false;
    timeval limit{};
    limit.tv_sec = static_cast<time_t>(m_timing.readWait.count() / 1000);
    limit.tv_usec = static_cast<suseconds_t>((m_timing.readWait.count() % 1000) * 1000);
    ::setsockopt(outcome.socket.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    m_iSharedEngineSocket = std::move(outcome.socket);
    return true;
}

void ZVMsgClientTCPThread::dropStream()
{
    if (m_iSharedEngineSocket)
        ::shutdown(m_iSharedEngineSocket.get(), SHUT_RDWR);
    m_iSharedEngineSocket.reset();
}

ZVMsgClientTCPThread::MessageEnd ZVMsgClientTCPThread::zvHandleVOKMsg()
{
    std::uint32_t length = 0;
    if (!readWhole(m_iSharedEngineSocket.get(), &length, sizeof length))
        return MessageEnd::kStreamLost;
    if (length > kZVMaxServerMessageLength) {
        zvErrorLog().LogPrintf("Server message length above the limit: %u", length);
        return MessageEnd::kStreamLost;
    }
    std::string body(length, '\0');
    if (!readWhole(m_iSharedEngineSocket.get(), body.data(), length))
        return MessageEnd::kStreamLost;
    std::string text;
    if (acceptedText(body, text))
        m_messages.zvAddMsg(text.data(), static_cast<long>(text.size()));
    return MessageEnd::kHandled;
}

bool ZVMsgClientTCPThread::acceptedText(std::string const& body, std::string& text)
{
    std::string const xml = "<vokmsg>" + body + "</vokmsg>";
    zvCFRef const parsed(zvCFAssume,
                         ZVXML_Parser::createDictionaryForXMLData(reinterpret_cast<unsigned char const*>(xml.data()),
                                                                  static_cast<long>(xml.size())));
    CFDictionaryRef const root = parsed ? ZVCF_Util::getDictionary(parsed.get(), CFSTR("vokmsg"), false) : nullptr;
    zvCFRef<CFStringRef> user;
    zvCFRef<CFStringRef> message;
    if (root == nullptr || !fieldText(root, CFSTR("usr"), user) || !fieldText(root, CFSTR("msg"), message)) {
        zvErrorLog().LogPrintf("Can't read the server message.");
        return false;
    }
    zvCFRef const account = zvCopyLastJobAccountName();
    if (!account || CFStringCompare(account.get(), user.get(), 0) != kCFCompareEqualTo) {
        zvErrorLog().LogPrintf("Account name does not match - ignore message.");
        return false;
    }
    std::string utf8;
    if (!zvGetUTF8String(message.get(), utf8) || utf8.empty()) {
        zvErrorLog().LogPrintf("VOK message is empty.");
        return false;
    }
    text = withCarriageReturns(utf8);
    return true;
}
