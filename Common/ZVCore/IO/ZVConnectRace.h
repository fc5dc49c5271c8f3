#pragma once
// The mechanism of an asynchronous connect, shared by both revisions'
// connectors: a connect to every address at once, each watched by an outside
// waiter; the first wait reported decides and the others are cancelled.
// Counted references keep it alive: one for its owner, one for each wait
// not yet reported. Each revision derives its context from it and turns the
// three hooks into calls on its own interfaces. Cancels are asked for
// without the race's lock, so a waiter may report from inside
// StartConnectWait or CancelConnectWait.
#include "ZVConnect.h"
#include "ZVSimpleLock.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class ZVConnectRace
{
public:
    ZVConnectRace(ZVConnectRace const&) = delete;
    ZVConnectRace& operator=(ZVConnectRace const&) = delete;

    // Keeps the list and starts an attempt per address, until the outcome
    // is decided; true when at least one wait started (its report may have
    // decided the outcome already).
    bool start(ZVAddressList addresses, ZVConnectAttemptsIf& attempts);
    // Resolves the server and starts the attempts: 0 when a wait started;
    // 14 when the host did not resolve; else 1.
    virtual unsigned long startConnect() = 0;
    // Asks the waiter to cancel every wait still running.
    void cancel();
    // A waiter's report of one wait; unknown sockets are ignored.
    void report(int socket, int error);
    // The recorded error; the winner's socket and name, when there is one.
    int takeOutcome(ZVScopedFd& socket, std::string& name);

    void addReference();
    void release();

protected:
    ZVConnectRace() = default;
    virtual ~ZVConnectRace() = default;

private:
    struct Attempt
    {
        ZVScopedFd socket;
        std::string name;
    };

    // True when the waiter has started watching the socket.
    virtual bool startWait(int socket) = 0;
    virtual void cancelWait(int socket) = 0;
    // The outcome is decided; called once, without the race's lock.
    virtual void decided() = 0;

    bool startAttempt(addrinfo const& address, ZVConnectAttemptsIf& attempts);
    bool isDecided();
    std::vector<int> pendingSockets();

    ZVAddressList m_addresses;
    std::map<int, std::unique_ptr<Attempt>> m_pending;
    int m_error = 0;
    std::unique_ptr<Attempt> m_winner;
    ZVSimpleLockHandle m_lock;
    unsigned long m_references = 1;
};
