/*
 * Finds the local IPv4 address of a write stream's connection in four traced steps, each with its
 * own failure code. It waits for the connection to leave the opening states, then reads the native
 * socket handle from the stream's property. It asks that socket for its own address and hands the
 * address back as a new CFString through the reference.
 */
#include "ZVStreamLocalAddress.h"

#include "zvCFRef.h"
#include "zvCFunctionTracer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// At most this many one-second sleeps, so a connection still opening holds the caller about ten
// seconds before the address is tried anyway.
constexpr int kMaxStatusWaits = 10;

void waitForConnection(CFWriteStreamRef stream, zvCFunctionTracer& tracer)
{
    for (int waits = 0;; ++waits) {
        CFStreamStatus const status = CFWriteStreamGetStatus(stream);
        tracer.Trace("eStreamStatus=", static_cast<long>(status), true);
        // Any status past opening ends the wait, including error and closed; the later steps then
        // fail on their own.
        if (status > kCFStreamStatusOpening)
            return;
        // Checked before sleeping: waits 0 to 9 each sleep once and the check at 10 returns, so
        // there are ten sleeps at most and the caller goes on either way.
        if (waits == kMaxStatusWaits) {
            tracer.Trace("mWriteStream status wait timeout. lWaitCount=", waits, true);
            return;
        }
        ::sleep(1);
    }
}

bool nativeSocketOf(CFWriteStreamRef stream, CFSocketNativeHandle& socket, zvCFunctionTracer& tracer)
{
    zvCFRef const property(
        zvCFAssume, static_cast<CFDataRef>(CFWriteStreamCopyProperty(stream, kCFStreamPropertySocketNativeHandle)));
    auto const data = property.get();
    // The property must hold exactly one native handle; any other length leaves socket at -1 and
    // counts as no socket.
    if (data == nullptr || CFDataGetLength(data) != static_cast<CFIndex>(sizeof socket)) {
        tracer.Trace("Can't get Native socket property. propName=", kCFStreamPropertySocketNativeHandle);
        return false;
    }
    CFDataGetBytes(data, CFRangeMake(0, sizeof socket), reinterpret_cast<UInt8*>(&socket));
    tracer.Trace("Native socket propSize=", static_cast<long>(CFDataGetLength(data)), true);
    tracer.Trace("hNativeSocket=", socket, true);
    return true;
}

} // namespace

ZVLocalAddressStep zvCopyLocalAddressOfStream(CFWriteStreamRef stream, CFStringRef& address, zvCFunctionTracer& tracer)
{
    waitForConnection(stream, tracer);
    CFSocketNativeHandle socket = -1;
    if (!nativeSocketOf(stream, socket, tracer))
        return ZVLocalAddressStep::NoNativeSocket;
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        tracer.Trace("getsockname() failed. errno=", errno, true);
        return ZVLocalAddressStep::GetSockNameFailed;
    }
    char text[INET_ADDRSTRLEN] = {};
    auto const& ipv4 = reinterpret_cast<sockaddr_in const&>(local);
    // Only IPv4 is turned into text; a socket with an IPv6 local address ends here.
    if (local.ss_family != AF_INET || ::inet_ntop(AF_INET, &ipv4.sin_addr, text, sizeof text) == nullptr) {
        tracer.Trace("inet_ntoa() failed. errno=", errno, true);
        return ZVLocalAddressStep::NoAddressText;
    }
    tracer.Trace("szLocalAddr=", text, true);
    CFStringRef const made = CFStringCreateWithCString(nullptr, text, kCFStringEncodingASCII);
    if (made == nullptr) {
        tracer.Trace("CFStringCreateWithCString() failed.", true);
        return ZVLocalAddressStep::NoString;
    }
    // The string address held before is adopted here so it is released on return; every earlier
    // return leaves address as it was.
    zvCFRef const earlier(zvCFAssume, address);
    address = made;
    tracer.Trace("outIPAddress=", address);
    return ZVLocalAddressStep::Done;
}
