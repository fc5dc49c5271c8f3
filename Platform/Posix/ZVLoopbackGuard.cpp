/*
 * Holds a process-wide table of guarded loopback ports and their checks under a mutex, an atomic
 * flag that is read without the lock, and a per-thread refusal text. zvLoopbackGuardFor tests the
 * flag and the address first and takes the lock only to find the port's check. A refusal is noted
 * and taken on the same thread.
 */
#include "ZVLoopbackGuard.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <utility>
#include <vector>

namespace {

struct GuardedPort
{
    unsigned short port;
    ZVLoopbackHolderCheck check;
};

// A handful of ports at most; the flag spares processes that guard none
// the lock on every connect.
std::mutex gPortsLock;
std::vector<GuardedPort> gPorts;
std::atomic<bool> gAnyGuarded{false};

thread_local std::string tRefusal;

bool isLoopback(sockaddr const* address, unsigned short& port)
{
    if (address->sa_family == AF_INET) {
        sockaddr_in v4;
        std::memcpy(&v4, address, sizeof v4);
        port = ntohs(v4.sin_port);
        return (ntohl(v4.sin_addr.s_addr) >> 24) == 127;
    }
    if (address->sa_family == AF_INET6) {
        sockaddr_in6 v6;
        std::memcpy(&v6, address, sizeof v6);
        port = ntohs(v6.sin6_port);
        return IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr) ||
               (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr) && v6.sin6_addr.s6_addr[12] == 127);
    }
    return false;
}

} // namespace

void zvGuardLoopbackPort(unsigned short port, ZVLoopbackHolderCheck check)
{
    std::lock_guard const lock(gPortsLock);
    auto const found =
        std::find_if(gPorts.begin(), gPorts.end(), [port](GuardedPort const& p) { return p.port == port; });
    if (found != gPorts.end())
        found->check = check;
    else
        gPorts.push_back({port, check});
    gAnyGuarded = true;
}

void zvUnguardLoopbackPorts()
{
    std::lock_guard const lock(gPortsLock);
    gPorts.clear();
    gAnyGuarded = false;
}

ZVLoopbackHolderCheck zvLoopbackGuardFor(sockaddr const* address)
{
    unsigned short port = 0;
    if (!gAnyGuarded || !isLoopback(address, port))
        return nullptr;
    std::lock_guard const lock(gPortsLock);
    for (GuardedPort const& guarded : gPorts)
        if (guarded.port == port)
            return guarded.check;
    return nullptr;
}

std::string zvTakeLoopbackRefusal()
{
    // Leaves the thread's refusal empty, so a second take gives nothing.
    return std::exchange(tRefusal, std::string());
}

void zvNoteLoopbackRefusal(std::string refusal)
{
    tRefusal = std::move(refusal);
}
