#pragma once
// The pipe server's waits and bounds. The defaults are the product's; tests
// put short waits in their place. Fixed when the controller is made.
#include <chrono>

struct ZVPipe_ServerTiming
{
    // Before the port range is tried again when every port is taken.
    std::chrono::milliseconds portRetry{2000};
    // The longest pause inside a frame, reading or writing.
    std::chrono::milliseconds frameWait{30000};
    // After a failed wait of the accepting thread.
    std::chrono::milliseconds pollErrorPause{1000};
    // Connections served at once; further ones are closed unread.
    unsigned maxConnections = 64;
};
