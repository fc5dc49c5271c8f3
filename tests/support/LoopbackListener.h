#pragma once
// A TCP listener on 127.0.0.1 for a test to talk to: it plays a script of
// steps (accept, read, write in pieces, pause, reset, close) on a thread of
// its own, or hands connections to a test that serves them by hand.
#include "ZVScopedFd.h"

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace zvtest {

struct ListenerStep
{
    enum class Kind
    {
        Accept,
        Read,
        ReadUntil,
        Write,
        Delay,
        Reset,
        Close
    };

    // Takes the next connection; the one before (if any) is closed.
    static ListenerStep accept() { return {Kind::Accept}; }
    // Reads count bytes, fewer when the client closes first.
    static ListenerStep read(std::size_t count) { return {Kind::Read, {}, count}; }
    // Reads until the marker has come (or the client closes).
    static ListenerStep readUntil(std::string marker) { return {Kind::ReadUntil, std::move(marker)}; }
    // Sends the bytes, in chunks of chunk bytes (0: in one go) with a pause between them.
    static ListenerStep write(std::string bytes, std::size_t chunk = 0, std::chrono::milliseconds pause = {})
    {
        return {Kind::Write, std::move(bytes), chunk, pause};
    }
    static ListenerStep delay(std::chrono::milliseconds pause) { return {Kind::Delay, {}, 0, pause}; }
    // Closes the connection with a reset (SO_LINGER 0) rather than an end of stream.
    static ListenerStep reset() { return {Kind::Reset}; }
    static ListenerStep close() { return {Kind::Close}; }

    Kind kind;
    std::string bytes{};
    std::size_t count = 0;
    std::chrono::milliseconds pause{};
};

// A socket listening on 127.0.0.1:port that belongs to owner, as one that
// a program of that user holds (for tests of who holds a port). Needs
// root; throws when the port cannot be taken.
ZVScopedFd listenAs(uid_t owner, int port);
// A loopback port that nothing listens on (port 0: an ephemeral one, which
// port then names), held bound so that no other socket takes it until the
// holder is closed: a connection to it is refused. A port only looked up
// free can be taken a moment later by any listener, this test's own or
// one of a suite running beside it, so every test that needs a refusal
// holds its port this way. Throws when it cannot be held.
ZVScopedFd holdClosedPort(int& port);
// The next connection to listener, taken as a program of owner takes it:
// the server's end then belongs to owner. Needs root.
ZVScopedFd acceptAs(uid_t owner, int listener);

// A client socket connected to 127.0.0.1:port, through a dual-stack IPv6
// socket (to ::ffff:127.0.0.1) when mapped; empty when it cannot connect.
ZVScopedFd connectTo(int port, bool mapped = false);

class LoopbackListener
{
public:
    // Listens at port (0: an ephemeral one) with this backlog; throws when
    // it cannot.
    explicit LoopbackListener(int port = 0, int backlog = 16);
    // Listens on an ephemeral port and plays the script at once.
    explicit LoopbackListener(std::vector<ListenerStep> script);
    // Cuts a script still playing short (see shutdown) and waits for it.
    ~LoopbackListener();
    LoopbackListener(LoopbackListener const&) = delete;
    LoopbackListener& operator=(LoopbackListener const&) = delete;

    int port() const { return m_port; }
    // Plays the script on a thread of its own; the connection it holds at
    // the end is closed. One script per listener.
    void play(std::vector<ListenerStep> script);
    // Waits for the script to end; what its reads got, in order.
    std::string received();
    // The next connection; none after shutdown.
    ZVScopedFd accept();
    // Every accept, read and write, waiting or to come, fails from now on.
    void shutdown();

private:
    void run(std::vector<ListenerStep> const& script);
    void perform(ListenerStep const& step);
    void readStep(std::size_t count, std::string const& marker);
    void writeStep(ListenerStep const& step);
    void hold(ZVScopedFd connection);
    void drop(bool reset);

    ZVScopedFd m_listener;
    int m_port = 0;
    std::mutex m_mutex; // guards m_connection against shutdown()
    ZVScopedFd m_connection;
    bool m_shutDown = false;
    std::string m_received;
    std::thread m_script;
};

} // namespace zvtest
