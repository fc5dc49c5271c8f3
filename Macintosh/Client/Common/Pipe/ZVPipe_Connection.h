#pragma once
// Socket steps of the pipe client: the scan of the loopback port range for
// a listening login controller and the request to launch the controller. Static functions; one backend thread calls
// them. Every call blocks; none has a time-out. The cancel code gError
// (ZVCupsSignals.h) stops a scan between its steps.
#include "CFString.h"
#include "ZVScopedFd.h"

class ZVPipe_Connection
{
public:
    ZVPipe_Connection() = delete;

    // Tries 127.0.0.1 from port upward to the end of the range. True with
    // socket holding the connected socket and port left at the
    // port that accepted; false when no port accepted or the cancel code is
    // set. A socket that cannot be made is tried again after the scan
    // interval of zvPipeTiming().
    static bool Connect(ZVScopedFd& socket, unsigned& port);

    // Asks launchd to start the login controller of userName and waits for
    // it through the shared-engine service, padding a wait that fails early
    // to zvPipeTiming().launchPad. Only the first call of a process asks:
    // true when it was that call and the trigger file was touched.
    static bool LaunchController(CFStringRef userName);

    // Tests: behave again as a process that has not asked for a launch.
    static void ForgetLaunch();

private:
    static bool& Launched();
};
