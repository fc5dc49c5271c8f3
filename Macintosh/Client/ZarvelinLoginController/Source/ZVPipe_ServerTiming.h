#pragma once
// The pipe server's waits and bounds. The defaults are the product's; tests
// put short waits in their place. Fixed when the controller is made.
#include <chrono>
#include <optional>

struct ZVPipe_ServerTiming
{
    // Before the port range is tried again when every port is taken.
    std::chrono::milliseconds portRetry{2000};
    // The longest time a whole frame may take from its first byte, and the
    // longest pause while a frame is written.
    std::chrono::milliseconds frameWait{30000};
    // The longest time from a connection's acceptance to its first whole
    // frame, and to its job request.
    std::chrono::milliseconds firstFrameWait{30000};
    // How long a job request waits for the user's answer before it counts
    // as unanswered; unset: the shared preferences' "LoginAnswerTimeout",
    // the wait of the backends themselves, read as each request comes.
    std::optional<std::chrono::milliseconds> answerWait;
    // How much longer than that a request may keep its connection: a
    // backend has given up by then, so whatever still waits is ended.
    std::chrono::milliseconds answerMargin{10000};
    // After a failed wait of the accepting thread.
    std::chrono::milliseconds pollErrorPause{1000};
    // Connections served at once. When all are taken, a connection without
    // a job request, else one of a user holding more than its share, makes
    // room for a new one (ZVPipe_PlaceRule.h); with none to make room, the
    // new one is closed unread.
    unsigned maxConnections = 64;

    // A user's fair share: a quarter of the places (16 of 64). The served
    // users are root, the CUPS user and the session's user, so their three
    // shares never fill the places.
    unsigned share() const { return maxConnections / 4 > 0 ? maxConnections / 4 : 1; }
};
