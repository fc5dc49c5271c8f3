// ZVPipe_Transport's messages: every one carries the protocol version and
// its command besides its own keys.
#include "ZVPipe_Transport.h"

#include "ZVCF_Util.h"
#include "ZVPipe_Frame.h"
#include "ZVPipe_Keys.h"
#include "zvCFRef.h"
#include "zvCFunctionTracer.h"

#include <sys/socket.h>

bool ZVPipe_Transport::WriteCommand(CFStringRef command, CFMutableDictionaryRef keys)
{
    bool written = false;
    zvCFunctionTracer tracer("ZVPipe_Transport::WriteCommand", &written, zvCFunctionTracer::eZVRetBool);
    if (!Connect())
        return written;
    tracer.Trace("command =", command);
    zvPipeSetText(keys, kPipe_Key_ProtocolVersion, zvPipeText(kPipe_ProtocolVersion));
    zvPipeSetText(keys, kPipe_Key_Command, command);
    written = zvPipeWriteMessage(m_socket.get(), keys);
    return written;
}

namespace {

// Each read of the message waits at most the limit: the controller sends a
// message whole, so the first read is the one that waits.
bool limitReads(int socket, std::chrono::milliseconds limit)
{
    auto const micros = std::chrono::duration_cast<std::chrono::microseconds>(limit).count();
    timeval const wait = {.tv_sec = static_cast<time_t>(micros / 1000000),
                          .tv_usec = static_cast<suseconds_t>(micros % 1000000)};
    return ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) == 0;
}

} // namespace

bool ZVPipe_Transport::ReadCommand(CFStringRef& command, CFDictionaryRef& keys, std::chrono::milliseconds limit)
{
    bool read = false;
    zvCFunctionTracer tracer("ZVPipe_Transport::ReadCommand", &read, zvCFunctionTracer::eZVRetBool);
    if (!Connect() || !limitReads(m_socket.get(), limit))
        return read;
    CFDictionaryRef message = nullptr;
    ZVPipe_ReadResult const result = zvPipeReadMessage(m_socket.get(), message);
    if (result != ZVPipe_ReadResult::Message) {
        // What follows cannot be trusted to be messages, or come in time:
        // the connection ends, but the socket stays set so that the job's
        // later commands fail instead of starting a new search.
        tracer.Trace("Connection ended.", true);
        ::shutdown(m_socket.get(), SHUT_RDWR);
    }
    if (result != ZVPipe_ReadResult::Message)
        return read;
    zvCFRef const messageOwner(zvCFAssume, message);
    command = ZVCF_Util::getString(message, zvPipeText(kPipe_Key_Command), true);
    if (command == nullptr) {
        tracer.Trace("The message has no command.", true);
        return read;
    }
    keys = static_cast<CFDictionaryRef>(CFRetain(message));
    read = true;
    return read;
}
