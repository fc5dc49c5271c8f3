// ZVPipe_Transport's messages: every one carries the protocol version and
// its command besides its own keys.
#include "ZVPipe_Transport.h"

#include "ZVCF_Util.h"
#include "ZVPipe_Frame.h"
#include "ZVPipe_Keys.h"
#include "zvCFRef.h"
#include "zvCFunctionTracer.h"

#include <sys/socket.h>

namespace {

// The search's reason from the port name on until the controller answers.
constexpr char kTurnedAway[] = "it refused the connection: other connections hold all its places";

bool nobodyAnswers(CFDictionaryRef message)
{
    CFStringRef const command = ZVCF_Util::getString(message, zvPipeText(kPipe_Key_Command), false);
    CFStringRef const type = ZVCF_Util::getString(message, zvPipeText(kPipe_Key_CancelType), false);
    return command != nullptr && type != nullptr && CFEqual(command, zvPipeText(kPipe_Command_UserJobInfo)) &&
           CFStringGetIntValue(type) == ePipe_CancelType_Unanswered;
}

} // namespace

bool ZVPipe_Transport::WriteCommand(CFStringRef command, CFMutableDictionaryRef keys)
{
    bool written = false;
    zvCFunctionTracer tracer("ZVPipe_Transport::WriteCommand", &written, zvCFunctionTracer::eZVRetBool);
    if (!Connect())
        return written;
    tracer.Trace("command =", command);
    // A controller of the user that closes the connection before it has
    // answered the port name turned it away: its places were all taken.
    if (CFEqual(command, zvPipeText(kPipe_Command_PortName)))
        m_failure = kTurnedAway;
    zvPipeSetText(keys, kPipe_Key_ProtocolVersion, zvPipeText(kPipe_ProtocolVersion));
    zvPipeSetText(keys, kPipe_Key_Command, command);
    written = zvPipeWriteMessage(m_socket.get(), keys);
    return written;
}

// The connection ends on any failure: what follows cannot be trusted to be
// messages, or to come in time. The socket stays set, so that the job's
// later commands fail instead of starting a new search.
ZVPipe_ReadResult ZVPipe_Transport::ReadCommand(CFStringRef& command, CFDictionaryRef& keys,
                                                std::chrono::steady_clock::time_point deadline)
{
    bool read = false;
    zvCFunctionTracer tracer("ZVPipe_Transport::ReadCommand", &read, zvCFunctionTracer::eZVRetBool);
    if (!Connect())
        return ZVPipe_ReadResult::NoMessage;
    CFDictionaryRef message = nullptr;
    ZVPipe_ReadResult result = zvPipeReadMessageBy(m_socket.get(), message, kPipe_MaxAnswerLength, deadline);
    zvCFRef const messageOwner(zvCFAssume, message);
    if (result == ZVPipe_ReadResult::Message && m_failure == kTurnedAway)
        m_failure.clear();
    // Another job's prompt went unanswered past the wait and still waits:
    // the controller says so at once, and the job is held as if its own
    // wait had run out.
    if (result == ZVPipe_ReadResult::Message && nobodyAnswers(message)) {
        tracer.Trace("The controller says nobody answers the prompts.", true);
        result = ZVPipe_ReadResult::TimedOut;
    }
    if (result == ZVPipe_ReadResult::Message) {
        command = ZVCF_Util::getString(message, zvPipeText(kPipe_Key_Command), true);
        read = command != nullptr;
        if (read) {
            keys = static_cast<CFDictionaryRef>(CFRetain(message));
            return result;
        }
        tracer.Trace("The message has no command.", true);
        result = ZVPipe_ReadResult::NotDictionary;
    }
    tracer.Trace("Connection ended.", true);
    ::shutdown(m_socket.get(), SHUT_RDWR);
    return result;
}
