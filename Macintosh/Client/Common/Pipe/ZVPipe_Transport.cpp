#include "ZVPipe_Transport.h"

#include "ZVCF_Util.h"
#include "ZVCupsSignals.h"
#include "ZVPipe_Connection.h"
#include "ZVPipe_Keys.h"
#include "ZVPipe_PeerCheck.h"
#include "ZVPipe_Timing.h"
#include "zvCFRef.h"
#include "zvCFunctionTracer.h"

#include <chrono>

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
}

void ZVPipe_Transport::Disconnect()
{
    m_socket.reset();
}

bool ZVPipe_Transport::Connect()
{
    bool connected = m_socket.valid();
    if (connected)
        return connected;
    zvCFunctionTracer tracer("ZVPipe_Transport::Connect", &connected, zvCFunctionTracer::eZVRetBool);
    unsigned rounds = 0;
    for (;;) {
        unsigned port = kPipe_PortStart;
        ScanEnd const end = Scan(port);
        if (end == ScanEnd::Found) {
            connected = true;
            return connected;
        }
        char const* prefix = end == ScanEnd::PastRange ? "[0]" : "[1]";
        tracer.TracePrintf("%s uiNumConnAttempts = %u", prefix, ++rounds);
        // A cancelled job has no use for a controller: no launch, no more scans.
        if (gError != 0) {
            tracer.TracePrintf("%s Job cancelled; the search ends.", prefix);
            return connected;
        }
        if (ZVPipe_Connection::LaunchController(m_portName.get()))
            continue;
        if (rounds >= zvPipeTiming().maxScans) {
            tracer.TracePrintf("%s Can't open LoginController connection.", prefix);
            return connected;
        }
        auto const interval = zvPipeTiming().scanInterval;
        tracer.TracePrintf("%s Will sleep and try to connect again. SleepSecs = %ld", prefix,
                           static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(interval).count()));
        zvPipeWait(interval);
    }
}

// One scan from port to the end of the range: the scan goes on past every
// controller that is not the job user's, it does not start again.
ZVPipe_Transport::ScanEnd ZVPipe_Transport::Scan(unsigned& port)
{
    for (;;) {
        if (!ZVPipe_Connection::Connect(m_socket, port))
            return ScanEnd::NoSocket;
        if (IsJobUsersController(port))
            return ScanEnd::Found;
        Disconnect();
        if (++port > kPipe_PortStart + kPipe_PortCount)
            return ScanEnd::PastRange;
    }
}

// The owner of the listening socket is checked first: a listener of
// another user is never told the job's user name and cannot hold the
// client up by not answering.
bool ZVPipe_Transport::IsJobUsersController(unsigned port)
{
    bool mine = false;
    zvCFunctionTracer tracer("ZVPipe_Transport::IsJobUsersController", &mine, zvCFunctionTracer::eZVRetBool);
    tracer.Trace("port =", port, true);
    if (!zvPipeControllerOwnedBy(port, m_portName.get())) {
        tracer.Trace("The listener is not owned by the job's user; passed over.", true);
        return mine;
    }
    bool ok = false;
    mine = SendPortName() && GetPortNameOK(ok) && ok;
    return mine;
}

bool ZVPipe_Transport::SendPortName()
{
    CFMutableDictionaryRef const keys = zvPipeNewKeys();
    zvCFRef const keysOwner(zvCFAssume, keys);
    zvPipeSetText(keys, kPipe_Key_PortName, m_portName ? m_portName.get() : CFSTR(""));
    return WriteCommand(zvPipeText(kPipe_Command_PortName), keys);
}

bool ZVPipe_Transport::GetPortNameOK(bool& ok)
{
    bool answered = false;
    zvCFunctionTracer tracer("ZVPipe_Transport::GetPortNameOK", &answered, zvCFunctionTracer::eZVRetBool);
    CFStringRef command = nullptr;
    CFDictionaryRef keys = nullptr;
    if (!ReadCommand(command, keys))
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
