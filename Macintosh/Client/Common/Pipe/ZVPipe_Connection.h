#pragma once
// Socket steps of the pipe client: the connection to one loopback port of
// the range and the request to launch the controller. Static functions;
// one backend thread calls them. The connect waits at most
// zvPipeTiming().connectLimit, and never past the search's deadline; the
// launch waits as its comment says. The cancel code gError
// (ZVCupsSignals.h) ends either early.
#include "CFString.h"
#include "ZVScopedFd.h"

#include <chrono>

class ZVPipe_Connection
{
public:
    ZVPipe_Connection() = delete;

    // Connects to 127.0.0.1:port. True with socket holding the connected
    // (blocking) socket; false when the port did not accept in time, the
    // deadline has passed or the cancel code is set. A socket that cannot
    // be made is tried again after the scan interval of zvPipeTiming().
    static bool Connect(ZVScopedFd& socket, unsigned port, std::chrono::steady_clock::time_point deadline);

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
