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

bool ZVPipe_Transport::ReadCommand(CFStringRef& command, CFDictionaryRef& keys)
{
    bool read = false;
    zvCFunctionTracer tracer("ZVPipe_Transport::ReadCommand", &read, zvCFunctionTracer::eZVRetBool);
    if (!Connect())
        return read;
    CFDictionaryRef message = nullptr;
    ZVPipe_ReadResult const result = zvPipeReadMessage(m_socket.get(), message);
    if (result == ZVPipe_ReadResult::TooLong) {
        // What follows cannot be trusted to be messages: the connection
        // ends, but the socket stays set so that the job's later commands
        // fail instead of starting a new search.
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
