#pragma once
// The waits of the pipe client's search for the login controller. The
// defaults are the product's values; tests put short ones in their place
// so that the give-up path runs in milliseconds. Set before a search, from
// the thread that searches; the client reads it on that thread.
#include <chrono>
#include <optional>
#include <string>

struct ZVPipe_Timing
{
    // Between two scans of the port range, and before another try when no
    // socket can be made (for example while the process has no descriptor
    // left), so that such a failure never spins.
    std::chrono::milliseconds scanInterval{2000};
    // A launch wait that fails early is padded to this much time since it
    // started, so that the controller still gets time to come up.
    std::chrono::milliseconds launchPad{7000};
    // Scans of the whole range before the client gives up.
    unsigned maxScans = 31;
    // A connect to a port of the job's user: past it the port is passed
    // over, as one whose queue is full never answers.
    std::chrono::milliseconds connectLimit{3000};
    // The whole of the controller's answer to a protocol message (its port
    // name check), within what is left of the search's limit.
    std::chrono::milliseconds answerLimit{30000};
    // The whole of the user's answer to the job's prompts, however it
    // trickles in; unset: the shared preferences' "LoginAnswerTimeout".
    std::optional<std::chrono::seconds> userAnswerLimit;
    // How the client sleeps; null: zvPipeSleep.
    void (*sleep)(std::chrono::milliseconds) = nullptr;
};

// The timing in force.
ZVPipe_Timing const& zvPipeTiming();
// Replaces the timing in force; ZVPipe_Timing{} restores the defaults.
void zvPipeSetTiming(ZVPipe_Timing const& timing);

// The whole search of a job for its controller, every scan, connect, sleep
// and port name answer in it: as long as an honest search can take, the
// launch pad and every scan interval, and then one answer from the
// controller found last (99 s by default). A program of the job's user
// that takes the connection and never answers costs the job no more.
std::chrono::milliseconds zvPipeSearchLimit();
// What is left until the deadline, rounded up; zero once it has passed.
std::chrono::milliseconds zvPipeTimeLeft(std::chrono::steady_clock::time_point deadline);

// The user's answer limit in force: the timing's, else the preferences'.
std::chrono::seconds zvPipeUserAnswerLimit();
// Why a job is held when that limit ran out (for the held job's line).
std::string zvPipeUnansweredReason(std::chrono::seconds limit);

// Sleeps for the time through the timing's sleep function.
void zvPipeWait(std::chrono::milliseconds time);

// Sleeps for the time, but returns early once the cancel code (gError) is
// set: a SIGTERM that arrives before or while sleeping wakes the sleeper.
void zvPipeSleep(std::chrono::milliseconds time);
