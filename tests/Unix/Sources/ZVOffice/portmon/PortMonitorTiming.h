#pragma once
// Short waits for the port monitors in tests, a record of the pauses they
// took, SIGTERM as CUPS sends it and SIGPIPE ignored as the backend ignores
// it; everything is put back at the end.
#include "ScopedSignalHandler.h"
#include "ZVCupsSignals.h"
#include "ZVNetworkInfo.h"
#include "ZVSignalWait.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

namespace zvportmontest {

inline std::vector<std::chrono::milliseconds>& pauses()
{
    static std::vector<std::chrono::milliseconds> taken;
    return taken;
}

inline void recordPause(std::chrono::milliseconds time)
{
    pauses().push_back(time);
}

inline unsigned long loopbackAddress()
{
    return htonl(INADDR_LOOPBACK);
}

class ShortTimings
{
public:
    // readGiveUp: how long a printer may take to answer; a peer program on
    // a busy machine needs longer than a listener thread.
    explicit ShortTimings(std::chrono::milliseconds readGiveUp = std::chrono::milliseconds(200))
    {
        zvSignalWakeOpen();
        pauses().clear();
        ZVPortMonitorTiming timing;
        timing.connectRetryPause = std::chrono::milliseconds(15);
        timing.connectAttempts = 3;
        timing.ioWait = std::chrono::milliseconds(50);
        timing.readGiveUp = readGiveUp;
        timing.shortPause = std::chrono::milliseconds(1);
        timing.lprNoAckPause = std::chrono::milliseconds(1);
        timing.sleep = recordPause;
        zvPortMonitorSetTiming(timing);
    }
    ~ShortTimings()
    {
        if (m_signaller.joinable())
            m_signaller.join();
        zvPortMonitorSetTiming(ZVPortMonitorTiming{});
        gError = 0;
        zvSignalWakeClear();
    }
    ShortTimings(ShortTimings const&) = delete;
    ShortTimings& operator=(ShortTimings const&) = delete;

    // SIGTERM to the process after the delay, as CUPS cancels a job.
    void cancelAfter(std::chrono::milliseconds delay)
    {
        m_signaller = std::thread([delay] {
            std::this_thread::sleep_for(delay);
            ::kill(::getpid(), SIGTERM);
        });
    }

private:
    zvtest::ScopedSignalHandler m_handler{SIGTERM, sigterm_handler};
    zvtest::ScopedSignalHandler m_pipe{SIGPIPE, SIG_IGN};
    std::thread m_signaller;
};

} // namespace zvportmontest
