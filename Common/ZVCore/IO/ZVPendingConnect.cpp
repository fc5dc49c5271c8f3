#include "ZVPendingConnect.h"

#include "ZVConnectRace.h"

#include "ZVResultCodes.h"

#include <utility>

unsigned long ZVPendingConnect::start(ZVConnectRace* race)
{
    m_race = race;
    // Held for the start, as a waiter may report a wait, and so end the
    // connect, before the start returns.
    race->addReference();
    unsigned long const result = race->startConnect();
    if (result != eRC_Success) {
        m_race = nullptr;
        race->release();
    }
    race->release();
    return result;
}

int ZVPendingConnect::finish(ZVScopedFd& socket, std::string& name)
{
    int const error = m_race->takeOutcome(socket, name);
    std::exchange(m_race, nullptr)->release();
    return error;
}

// The race is held for the call: a waiter that reports the cancel at once
// ends the connect, and the owner's reference, inside it.
void ZVPendingConnect::cancel()
{
    if (m_race == nullptr)
        return;
    ZVConnectRace* const race = m_race;
    race->addReference();
    race->cancel();
    race->release();
}
