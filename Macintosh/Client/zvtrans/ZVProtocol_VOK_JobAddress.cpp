// The stream pair of a request and the one direct connection to the
// routing server that finds this machine's address towards it.
#include "ZVProtocol_VOK_Job.h"

#include "ZVStreamLocalAddress.h"
#include "zvCFunctionTracer.h"

namespace {

// A connection that failed while being made has no local address worth
// naming (its socket says 0.0.0.0); one still being made after the waits
// already has the address that routes to the server.
bool failedToOpen(CFWriteStreamRef stream)
{
    CFStreamStatus const status = CFWriteStreamGetStatus(stream);
    return status == kCFStreamStatusNotOpen || status == kCFStreamStatusError || status == kCFStreamStatusAtEnd ||
           status == kCFStreamStatusClosed;
}

unsigned resultOf(ZVLocalAddressStep step)
{
    switch (step) {
    case ZVLocalAddressStep::Done:
        return 0;
    case ZVLocalAddressStep::NoNativeSocket:
        return kVOKJob_NoNativeSocket;
    case ZVLocalAddressStep::GetSockNameFailed:
        return kVOKJob_GetSockNameFailed;
    case ZVLocalAddressStep::NoAddressText:
        return kVOKJob_AddressTextFailed;
    case ZVLocalAddressStep::NoString:
        return kVOKJob_AddressStringFailed;
    }
    return kVOKJob_AddressTextFailed;
}

} // namespace

// Always a new pair: a request never goes out on the pair of the one before.
bool ZVProtocol_VOK_Job::Connect(CFStringRef host, int port)
{
    Disconnect();
    CFReadStreamRef readStream = nullptr;
    CFWriteStreamRef writeStream = nullptr;
    CFStreamCreatePairWithSocketToHost(nullptr, host, static_cast<UInt32>(port), &readStream, &writeStream);
    m_readStream = zvCFRef(zvCFAssume, readStream);
    m_writeStream = zvCFRef(zvCFAssume, writeStream);
    return m_readStream && m_writeStream && CFWriteStreamOpen(writeStream) && CFReadStreamOpen(readStream);
}

void ZVProtocol_VOK_Job::Disconnect()
{
    if (m_readStream) {
        CFReadStreamClose(m_readStream.get());
        m_readStream.reset();
    }
    if (m_writeStream) {
        CFWriteStreamClose(m_writeStream.get());
        m_writeStream.reset();
    }
}

unsigned ZVProtocol_VOK_Job::zvConnectAndGetLocalIPAddress(CFStringRef& address)
{
    unsigned result = 0;
    zvCFunctionTracer tracer("ZVProtocol_VOK_Job::zvConnectAndGetLocalIPAddress", &result,
                             zvCFunctionTracer::eZVRetUInt);
    if (!m_server) {
        tracer.Trace("mAddress is NULL.", true);
        return result = kVOKJob_NoServer;
    }
    if (m_readStream && m_writeStream) {
        tracer.Trace("Already connected.", true);
    } else if (!Connect(m_server.get(), m_ports.serverPort)) {
        tracer.Trace("Connect failed.", true);
        return result = kVOKJob_ServerConnectFailed;
    }
    if (!m_writeStream) {
        tracer.Trace("Internal error: mWriteStream == NULL.", true);
        return result = kVOKJob_NoWriteStream;
    }
    CFStringRef found = nullptr;
    result = resultOf(zvCopyLocalAddressOfStream(m_writeStream.get(), found, tracer));
    zvCFRef foundOwner(zvCFAssume, found);
    if (result == 0 && failedToOpen(m_writeStream.get())) {
        tracer.Trace("Connect failed.", true);
        return result = kVOKJob_ServerConnectFailed;
    }
    if (result == 0) {
        zvCFRef const earlier(zvCFAssume, address);
        address = foundOwner.release();
    }
    return result;
}
