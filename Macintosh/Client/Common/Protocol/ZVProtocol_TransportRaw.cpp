/*
 * The raw-socket half of ZVProtocol_Transport: resolving, connecting, closing, sending, receiving
 * and waiting on TCP sockets. Each send and recv is made non-blocking for that call with
 * MSG_DONTWAIT. When it would block, the code waits through waitForSocket (zvWaitForDescriptor
 * with a time-out in whole seconds) and tries again, so a time-out bounds every wait.
 * zvReceiveAllData loops over zvReceiveBuffer, which loops over recv and zvWaitDataAvail4Read, and
 * zvSendBuffer loops over send and zvWaitSocketReady4Write. zvOpenConnection resolves through
 * zvResolveAddresses and tries the addresses in list order until one connects.
 */
#include "ZVConnectSocketHelperMac.h"
#include "ZVProtocol_Transport.h"
#include "ZVSignalWait.h"
#include "ZVSocketFunctions.h"
#include "zvCFStringUtils.h"
#include "zvCFunctionTracer.h"
#include "zvErrorLog.h"

#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>

namespace {

// Passed to each connection attempt, so a list of three silent addresses can hold the caller for
// about three times this.
constexpr unsigned long kConnectSeconds = 10;
// Bounds each wait for room, not the whole send: a peer that keeps taking a few bytes can stretch
// one zvSendBuffer far past 30 seconds.
constexpr unsigned int kSendWaitSeconds = 30;

// What one kind of wait traces.
struct WaitTexts
{
    char const* function;
    ZVWaitFor what;
    char const* timedOut;
    char const* ready;
};

constexpr WaitTexts kReadWait{"ZVProtocol_Transport::zvWaitDataAvail4Read", ZVWaitFor::kReadable,
                              "Timed out waiting for data to read.", "Data avail for read."};
constexpr WaitTexts kWriteWait{"ZVProtocol_Transport::zvWaitSocketReady4Write", ZVWaitFor::kWritable,
                               "Timed out waiting for socket to be ready for write.", "Socket is ready for write."};

// Writes value only when the caller gave a pointer, and passes result through so the callers can
// return in one statement.
long setError(int* error, int value, long result)
{
    if (error != nullptr)
        *error = value;
    return result;
}

// poll(2) reports a failed socket as ready; its pending error tells.
long pendingError(zvCFunctionTracer& tracer, int socket, int* error)
{
    int pending = 0;
    socklen_t size = sizeof pending;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &pending, &size) != 0) {
        int const failure = errno;
        tracer.Trace("getsockopt() failed to get SO_ERROR. errno = ", failure, true);
        return setError(error, failure, -1);
    }
    if (pending != 0)
        tracer.Trace("getsockopt() returned SO_ERROR = ", pending, true);
    // The pending error is also the result, so a reset socket returns that errno value rather than
    // -1, and error gets the same value.
    return setError(error, pending, pending);
}

long waitForSocket(WaitTexts const& texts, int socket, unsigned int timeoutSeconds, int* error)
{
    // Starts at -1 so that the signalled and failed cases, which break out of the switch, return
    // -1 and the tracer reports it.
    long result = -1;
    zvCFunctionTracer tracer(texts.function, &result, zvCFunctionTracer::eZVRetLong);
    tracer.Trace("ulTimeOutSecs  = ", timeoutSeconds, true);
    switch (zvWaitForDescriptor(socket, texts.what, std::chrono::seconds(timeoutSeconds))) {
    case ZVWaitResult::kReady:
        result = pendingError(tracer, socket, error);
        if (result == 0)
            tracer.Trace(texts.ready, true);
        return result;
    case ZVWaitResult::kTimedOut:
        tracer.Trace(texts.timedOut, true);
        return result = ZVProtocol_Transport::kTimedOut;
    case ZVWaitResult::kSignalled:
        // The shared tail below reads errno, so a wait ended by a signal reaches error as
        // ECANCELED, like a poll failure with that code.
        errno = ECANCELED;
        break;
    case ZVWaitResult::kFailed:
        break;
    }
    int const failure = errno;
    tracer.Trace("poll() failed.  errno = ", failure, true);
    return setError(error, failure, result);
}

void shutAndClose(int& socket)
{
    // Destroying the temporary at the end of this scope shuts down and closes the socket and
    // leaves the caller's variable at -1.
    SafeSocket const closing(socket);
}

bool wouldBlock(int error)
{
    // Both codes are checked because a platform may give them different values.
    return error == EAGAIN || error == EWOULDBLOCK;
}

} // namespace

long ZVProtocol_Transport::zvWaitDataAvail4Read(int socket, unsigned int timeoutSeconds, int* error)
{
    return waitForSocket(kReadWait, socket, timeoutSeconds, error);
}

long ZVProtocol_Transport::zvWaitSocketReady4Write(int socket, unsigned int timeoutSeconds, int* error)
{
    return waitForSocket(kWriteWait, socket, timeoutSeconds, error);
}

long ZVProtocol_Transport::zvResolveAddresses(char const* server, short port, addrinfo*& addresses)
{
    ZVAddressList list;
    // AF_UNSPEC lets the list hold IPv4 and IPv6 addresses, in the order the resolver gives.
    int const looked = zvResolveStream(server, static_cast<unsigned short>(port), AF_UNSPEC, IPPROTO_TCP, 0, list);
    if (looked != 0) {
        zvErrorLog().LogPrintf("ZVProtocol_Transport::zvResolveAddresses: getaddrinfo() failed. iErrNo = %d", looked);
        return looked;
    }
    // A successful lookup that yields no address still fails, and addresses is left unchanged.
    if (!list)
        return -1;
    addresses = list.release();
    return 0;
}

long ZVProtocol_Transport::zvOpenConnection(char const* server, short port, int& socket)
{
    long result = -1;
    zvCFunctionTracer tracer("ZVProtocol_Transport::zvOpenConnection", &result, zvCFunctionTracer::eZVRetLong);
    if (server == nullptr) {
        tracer.Trace("szServerAddressIn is NULL.", true);
        return result = kNoServer;
    }
    // The old socket is closed before the lookup, so a failed lookup or connect leaves socket at
    // -1, not at the old descriptor.
    if (socket != -1)
        shutAndClose(socket);
    tracer.TracePrintf("server = '%s' port = %hd", server, port);
    addrinfo* found = nullptr;
    result = zvResolveAddresses(server, port, found);
    if (result != 0)
        return result;
    // The guard frees the list on every return, and a taken socket outlives it.
    ZVAddressList const addresses(found);
    for (addrinfo* address = found; address != nullptr; address = address->ai_next) {
        ZVConnectSocketHelperMac attempt(address, nullptr, 0);
        if (attempt.AttemptConnection(kConnectSeconds)) {
            socket = attempt.TakeSocket();
            return result = 0;
        }
    }
    tracer.Trace("Failed to connect.", true);
    return result = -1;
}

long ZVProtocol_Transport::zvOpenConnection(CFStringRef server, short port, int& socket)
{
    std::string name;
    if (!zvGetMacRomanString(server, name))
        return kServerNotText;
    return zvOpenConnection(name.c_str(), port, socket);
}

long ZVProtocol_Transport::zvCloseConnection(int& socket)
{
    if (socket == -1) {
        zvErrorLog().LogPrintf("Invalid socket.");
        return kInvalidArgument;
    }
    shutAndClose(socket);
    return 0;
}

// MSG_DONTWAIT: a blocking socket must not block in send(2) either, or a
// peer that stops reading would hold the caller past every time-out.
long ZVProtocol_Transport::zvSendBuffer(int socket, void const* data, unsigned long length, int flags, int* error)
{
    // A null buffer counts as nothing sent and returns 0, whatever length says.
    if (data == nullptr) {
        zvErrorLog().LogPrintf("ZVProtocol_Transport::zvSendBuffer: nothing to send. pBuffer == NULL.");
        return 0;
    }
    auto const* bytes = static_cast<char const*>(data);
    for (unsigned long sent = 0; sent < length;) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE failure that ends the loop with -1,
        // instead of a SIGPIPE.
        ssize_t const put = ::send(socket, bytes + sent, length - sent, flags | MSG_DONTWAIT | MSG_NOSIGNAL);
        if (put >= 0) {
            sent += static_cast<unsigned long>(put);
            continue;
        }
        int const failure = errno;
        // EINTR retries at once. A full buffer waits for room, then retries. A wait that fails or
        // times out leads to the error path with the send's errno, such as EAGAIN, not with the
        // wait's result.
        if (failure == EINTR ||
            (wouldBlock(failure) && zvWaitSocketReady4Write(socket, kSendWaitSeconds, nullptr) == 0))
            continue;
        zvErrorLog().LogPrintf("ZVProtocol_Transport::zvSendBuffer: send() failed. errno = %d", failure);
        return setError(error, failure, -1);
    }
    return static_cast<long>(length);
}

// As in zvSendBuffer, recv(2) never blocks: the wait holds the time-out.
long ZVProtocol_Transport::zvReceiveBuffer(void* buffer, unsigned int& length, int socket, unsigned int timeoutSeconds,
                                           int flags, int* error)
{
    if (buffer == nullptr) {
        zvErrorLog().LogPrintf("ZVProtocol_Transport::zvReceiveBuffer: pOutDataBuffer == NULL");
        return -1;
    }
    for (;;) {
        // length holds the room on entry and what this one recv got on return.
        ssize_t const got = ::recv(socket, buffer, length, flags | MSG_DONTWAIT);
        // Saved at once, before any logging can change errno.
        int const failure = errno;
        if (got > 0) {
            length = static_cast<unsigned int>(got);
            return 0;
        }
        // A zero return is an orderly close. error is set to 0, which tells it apart from a failed
        // recv.
        if (got == 0) {
            zvErrorLog().LogPrintf("ZVProtocol_Transport::zvReceiveBuffer: recv() returned 0. errno = %d", failure);
            return setError(error, 0, -1);
        }
        if (failure == EINTR)
            continue;
        // Only a would-block result waits. A 5-second time-out with no data makes the wait return
        // 60, which is passed back with error left as it was.
        long const waited = wouldBlock(failure) ? zvWaitDataAvail4Read(socket, timeoutSeconds, error) : -1;
        if (waited == 0)
            continue;
        zvErrorLog().LogPrintf("ZVProtocol_Transport::zvReceiveBuffer: recv() failed. errno = %d", failure);
        return wouldBlock(failure) ? waited : setError(error, failure, -1);
    }
}

long ZVProtocol_Transport::zvReceiveAllData(void* buffer, unsigned int length, int socket, unsigned int timeoutSeconds,
                                            int flags)
{
    auto* bytes = static_cast<char*>(buffer);
    for (unsigned int received = 0; received < length;) {
        // piece is the room still left. zvReceiveBuffer overwrites it with the amount one recv
        // got: asking for 100 and getting 40 leaves 60 for the next round.
        unsigned int piece = length - received;
        int error = 0;
        // A null buffer stays null, so zvReceiveBuffer rejects it with -1 rather than adding an
        // offset to a null pointer.
        long const result = zvReceiveBuffer(bytes == nullptr ? nullptr : bytes + received, piece, socket,
                                            timeoutSeconds, flags, &error);
        if (result != 0) {
            zvErrorLog().LogPrintf("ZVProtocol_Transport::zvReceiveAllData: zvReceiveBuffer() failed. iErr=%ld "
                                   "errno=%d ulReq=%lu ulRec=%lu",
                                   result, error, static_cast<unsigned long>(length),
                                   static_cast<unsigned long>(received));
            // Bytes already received stay in the buffer, but the caller is not told how many.
            return result;
        }
        received += piece;
    }
    return 0;
}
