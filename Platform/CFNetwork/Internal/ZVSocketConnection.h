#pragma once
// The TCP connection under a socket stream pair: resolves and connects on
// the first open, reads and writes (waiting only when a call would block),
// and closes the socket when both streams have let it go. errno and
// resolver codes are turned into CFStreamError here and nowhere else. One
// thread at a time.
#include "CFStream.h"
#include "ZVScopedFd.h"
#include "ZVSignalWait.h"

#include <sys/types.h>

#include <functional>
#include <string>

class ZVSocketConnection
{
public:
    enum class State
    {
        NotStarted,
        Connecting,
        Connected,
        Failed
    };

    ZVSocketConnection(std::string host, UInt32 port) : m_host(std::move(host)), m_port(port) {}
    ZVSocketConnection(ZVSocketConnection const&) = delete;
    ZVSocketConnection& operator=(ZVSocketConnection const&) = delete;

    // Starts the connection on the first call, waiting up to kOpenWaitMs.
    State open();
    // Without waiting (waitMs 0) or until the connection is made or fails
    // (waitMs -1).
    State settle(int waitMs);
    State state() const { return m_state; }
    CFStreamError error() const { return m_error; }
    // The socket while there is one, else -1.
    int socket() const { return m_socket.get(); }

    // As blocking recv and send, errno kept in *error on failure; a cancel
    // (zvSignalWakeNotify, ZVSignalWait.h) ends a wait that either needs
    // with ECANCELED.
    ssize_t receive(UInt8* buffer, std::size_t length, CFStreamError& error);
    ssize_t send(UInt8 const* buffer, std::size_t length, CFStreamError& error);

    // Each stream of the pair calls this once when it closes.
    void releaseSide();

    static constexpr int kOpenWaitMs = 1000;

private:
    class Attempts;

    void connectAny();
    void fail(CFIndex domain, SInt32 code);
    ssize_t transfer(ZVWaitFor what, CFStreamError& error, std::function<ssize_t()> const& call);

    std::string const m_host;
    UInt32 const m_port;
    State m_state = State::NotStarted;
    CFStreamError m_error{0, 0};
    ZVScopedFd m_socket;
    int m_openSides = 2;
};
