#pragma once
// The one asynchronous connect a connector may have pending, shared by both
// revisions' connectors. It holds the owner's reference of the race; the
// connector's lock guards it.
#include <string>

class ZVConnectRace;
class ZVScopedFd;

class ZVPendingConnect
{
public:
    bool active() const { return m_race != nullptr; }
    // Adopts the race and starts it; a start that fails forgets it again.
    unsigned long start(ZVConnectRace* race);
    // The decided race's error, socket and name; the race is forgotten.
    int finish(ZVScopedFd& socket, std::string& name);
    void cancel();

private:
    ZVConnectRace* m_race = nullptr;
};
