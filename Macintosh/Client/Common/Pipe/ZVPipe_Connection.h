#pragma once
// Socket steps of the pipe client: the scan of the loopback port range for
// a listening login controller, single reads and writes, and the request
// to launch the controller. Static functions; one backend thread calls
// them. Every call blocks; none has a time-out. The cancel code gError
// (ZVCupsSignals.h) stops a scan between its steps.
#include "CFString.h"

class ZVPipe_Connection
{
public:
    ZVPipe_Connection() = delete;

    // Tries 127.0.0.1 from port upward to the end of the range. True with
    // socket set to the connected socket (never 0) and port left at the
    // port that accepted; false when no port accepted or the cancel code is
    // set. A socket that cannot be made is tried again after the scan
    // interval of zvPipeTiming().
    static bool Connect(int& socket, unsigned& port);

    // One write(2) / read(2): the count, 0 at the end of the stream (Read),
    // -1 when the call fails or the socket is -1.
    static int Write(int socket, void const* data, int length);
    static int Read(int socket, void* buffer, int length);

    // Closes the socket unless it is -1.
    static void Disconnect(int socket);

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
