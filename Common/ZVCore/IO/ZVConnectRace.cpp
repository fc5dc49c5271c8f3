/*
 * Runs the race. start opens an attempt per address under the lock. The first report of a pending
 * socket settles the outcome, and the counted references delete the race once its owner and every
 * started wait have released it.
 */
#include "ZVConnectRace.h"

#include <netdb.h>

bool ZVConnectRace::start(ZVAddressList addresses, ZVConnectAttemptsIf& attempts)
{
    ZVSimpleLock const lock(m_lock);
    m_addresses = std::move(addresses);
    bool started = false;
    for (addrinfo const* address = m_addresses.get(); address != nullptr && !isDecided(); address = address->ai_next)
        started = startAttempt(*address, attempts) || started;
    return started;
}

// The attempt is pending before its wait starts, so that a waiter may
// report it at once; a refused wait takes it back and closes its socket.
bool ZVConnectRace::startAttempt(addrinfo const& address, ZVConnectAttemptsIf& attempts)
{
    ZVConnectOutcome started = zvStartConnect(address, attempts);
    if (!started.socket)
        return false;
    int const socket = started.socket.get();
    m_pending[socket] = std::make_unique<Attempt>(Attempt{std::move(started.socket), zvConnectionName(address)});
    // The wait's reference is taken before startWait, because a waiter that reports at once
    // releases it from inside that call.
    ++m_references;
    if (startWait(socket))
        return true;
    // Erase finds nothing when the waiter already reported inside startWait; report then dropped
    // the reference itself.
    if (m_pending.erase(socket) != 0)
        --m_references;
    return false;
}

bool ZVConnectRace::isDecided()
{
    ZVSimpleLock const lock(m_lock);
    return m_winner != nullptr || m_error != 0;
}

std::vector<int> ZVConnectRace::pendingSockets()
{
    ZVSimpleLock const lock(m_lock);
    std::vector<int> sockets;
    sockets.reserve(m_pending.size());
    for (auto const& entry : m_pending)
        sockets.push_back(entry.first);
    return sockets;
}

// Cancels from a copy: a waiter may report each cancel at once, which
// changes the pending attempts.
void ZVConnectRace::cancel()
{
    for (int const socket : pendingSockets())
        cancelWait(socket);
}

void ZVConnectRace::report(int socket, int error)
{
    bool decides = false;
    {
        ZVSimpleLock const lock(m_lock);
        auto const found = m_pending.find(socket);
        if (found == m_pending.end())
            return;
        // Taken out of the map; a losing attempt is destroyed at the block's end.
        std::unique_ptr<Attempt> attempt = std::move(found->second);
        m_pending.erase(found);
        // Only the first report decides; a later one is only released. m_winner is set only when
        // the deciding error is 0.
        decides = m_winner == nullptr && m_error == 0;
        if (decides) {
            m_error = error;
            if (error == 0)
                m_winner = std::move(attempt);
        }
    }
    // Both run without the lock, since cancelWait and decided may reach report again.
    if (decides) {
        cancel();
        decided();
    }
    // Drops the reference this wait held, which may delete the race: nothing may follow.
    release();
}

int ZVConnectRace::takeOutcome(ZVScopedFd& socket, std::string& name)
{
    ZVSimpleLock const lock(m_lock);
    if (m_winner != nullptr) {
        socket = std::move(m_winner->socket);
        name = m_winner->name;
    }
    // Before any decision this returns 0 and leaves socket and name as they were.
    return m_error;
}

void ZVConnectRace::addReference()
{
    ZVSimpleLock const lock(m_lock);
    ++m_references;
}

void ZVConnectRace::release()
{
    bool last = false;
    {
        ZVSimpleLock const lock(m_lock);
        last = --m_references == 0;
    }
    // Deleted only after the lock's scope ends, as the lock is a member.
    if (last)
        delete this;
}
