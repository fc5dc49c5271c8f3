#include "ZVPipe_Transport.h"

#include "ZVCF_Util.h"
#include "ZVCupsSignals.h"
#include "ZVPipe_Connection.h"
#include "ZVPipe_Keys.h"
#include "ZVPipe_PeerCheck.h"
#include "ZVPipe_PortHolders.h"
#include "ZVPipe_Timing.h"
#include "zvCFRef.h"
#include "zvCFunctionTracer.h"

#include <algorithm>
#include <chrono>
#include <string>

ZVPipe_Transport* ZVPipe_Transport::sInstance = nullptr;

ZVPipe_Transport* ZVPipe_Transport::Instance()
{
    if (sInstance == nullptr)
        sInstance = new ZVPipe_Transport();
    return sInstance;
}

void ZVPipe_Transport::SetPortName(CFStringRef userName)
{
    m_portName = zvCFRef(zvCFRetain, userName);
    uid_t user = 0;
    m_user = zvPipeFindUserId(userName, user) ? std::optional(user) : std::nullopt;
    m_searchDeadline = kNoSearchYet;
}

void ZVPipe_Transport::Disconnect()
{
    m_socket.reset();
}

// The job's first search sets its deadline; a later one of the same job
// only gets what is left of it.
bool ZVPipe_Transport::Connect()
{
    bool connected = m_socket.valid();
    if (connected)
        return connected;
    zvCFunctionTracer tracer("ZVPipe_Transport::Connect", &connected, zvCFunctionTracer::eZVRetBool);
    m_failure.clear();
    m_runOutLimit.reset();
    if (m_searchDeadline == kNoSearchYet)
        m_searchDeadline = std::chrono::steady_clock::now() + zvPipeSearchLimit();
    if (!m_user)
        tracer.Trace("The job's user is no local user; no controller can be theirs.", true);
    for (unsigned rounds = 1;; ++rounds) {
        if (Scan()) {
            connected = true;
            return connected;
        }
        tracer.TracePrintf("[1] uiNumConnAttempts = %u", rounds);
        if (SearchEnded(tracer))
            return connected;
        if (ZVPipe_Connection::LaunchController(m_portName.get()))
            continue;
        if (SearchGivenUp(rounds, tracer))
            return connected;
        auto const interval = std::min(zvPipeTiming().scanInterval, zvPipeTimeLeft(m_searchDeadline));
        tracer.TracePrintf("[1] Will sleep and try to connect again. SleepSecs = %ld",
                           static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(interval).count()));
        zvPipeWait(interval);
    }
}

// A cancelled job has no use for a controller, nor one whose time is up:
// no launch, no more scans.
bool ZVPipe_Transport::SearchEnded(zvCFunctionTracer& tracer)
{
    if (gError != 0) {
        tracer.Trace("[1] Job cancelled; the search ends.", true);
        return true;
    }
    if (zvPipeTimeLeft(m_searchDeadline).count() == 0) {
        tracer.Trace("[1] The search's time is up.", true);
        m_runOutLimit = zvPipeSearchLimit();
        return true;
    }
    return false;
}

bool ZVPipe_Transport::SearchGivenUp(unsigned rounds, zvCFunctionTracer& tracer)
{
    // No controller of the user can come up while no port is free.
    if (PortsHeldByOthers()) {
        m_failure = "other accounts hold every port its controller could use (" + zvPipePortHolders() + ")";
        tracer.Trace(("[1] " + m_failure).c_str(), true);
        return true;
    }
    if (rounds >= zvPipeTiming().maxScans) {
        tracer.Trace("[1] Can't open LoginController connection.", true);
        m_runOutLimit = zvPipeSearchLimit();
        return true;
    }
    return false;
}

// One scan of the range. A port is connected to only when the job's user
// listens there, so that another user's listener never holds the client up
// nor learns the user's name, and kept only when its controller is theirs.
bool ZVPipe_Transport::Scan()
{
    if (!m_user)
        return false;
    uid_t const user = *m_user;
    for (unsigned port = kPipe_PortStart; port < kPipe_PortStart + kPipe_PortsInAll; ++port) {
        if (gError != 0 || zvPipeTimeLeft(m_searchDeadline).count() == 0)
            return false;
        if (!zvPipeListenerOwnedBy(port, user) || !ZVPipe_Connection::Connect(m_socket, port, m_searchDeadline))
            continue;
        if (IsJobUsersController(port, user))
            return true;
        Disconnect();
    }
    return false;
}

bool ZVPipe_Transport::PortsHeldByOthers() const
{
    for (unsigned port = kPipe_PortStart; port < kPipe_PortStart + kPipe_PortsInAll; ++port) {
        uid_t owner = 0;
        if (!zvPipeListenerOwner(port, owner) || owner == m_user)
            return false;
    }
    return true;
}

// The socket that took the connection is checked, not only the listener
// seen before: a listener that changed hands in between is found out before
// it hears the user's name.
bool ZVPipe_Transport::IsJobUsersController(unsigned port, uid_t user)
{
    bool mine = false;
    zvCFunctionTracer tracer("ZVPipe_Transport::IsJobUsersController", &mine, zvCFunctionTracer::eZVRetBool);
    tracer.Trace("port =", port, true);
    if (!zvPipeServerHeldBy(m_socket.get(), user)) {
        tracer.Trace("The connection is not held by the job's user; passed over.", true);
        return mine;
    }
    bool ok = false;
    mine = SendPortName() && GetPortNameOK(port, ok) && ok;
    return mine;
}

bool ZVPipe_Transport::SendPortName()
{
    CFMutableDictionaryRef const keys = zvPipeNewKeys();
    zvCFRef const keysOwner(zvCFAssume, keys);
    zvPipeSetText(keys, kPipe_Key_PortName, m_portName ? m_portName.get() : CFSTR(""));
    return WriteCommand(zvPipeText(kPipe_Command_PortName), keys);
}

// The answer has what is left of the search's time, up to the answer
// limit: a program of the user that takes the connection and stays silent
// cannot make each scan wait for it anew.
bool ZVPipe_Transport::GetPortNameOK(unsigned port, bool& ok)
{
    bool answered = false;
    zvCFunctionTracer tracer("ZVPipe_Transport::GetPortNameOK", &answered, zvCFunctionTracer::eZVRetBool);
    CFStringRef command = nullptr;
    CFDictionaryRef keys = nullptr;
    auto const deadline = std::min(std::chrono::steady_clock::now() + zvPipeTiming().answerLimit, m_searchDeadline);
    ZVPipe_ReadResult const result = ReadCommand(command, keys, deadline);
    if (result == ZVPipe_ReadResult::TimedOut)
        m_failure = "a program of that user took the connection on port " + std::to_string(port) +
                    " and did not answer in time";
    if (result != ZVPipe_ReadResult::Message)
        return answered;
    zvCFRef const commandOwner(zvCFAssume, command);
    zvCFRef const keysOwner(zvCFAssume, keys);
    CFStringRef const value = ZVCF_Util::getString(keys, zvPipeText(kPipe_Key_PortNameOK), false);
    if (!CFEqual(command, zvPipeText(kPipe_Command_PortNameOK)) || value == nullptr) {
        tracer.Trace("Unexpected answer to the port name:", command);
        return answered;
    }
    ok = CFEqual(value, zvPipeText(kPipe_Value_True));
    tracer.Trace("PortNameOK =", value);
    answered = true;
    return answered;
}
