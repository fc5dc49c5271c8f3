#pragma once
// One instance of an application in the user's session: the instance holds
// a lock in the user's runtime folder (else cache folder) and owns the
// application's name on the session bus, where there is one. A later start
// that finds the lock held reaches the instance through a socket beside
// the lock, whatever bus it reaches (one started through sudo finds none
// where the session keeps its bus outside the runtime folder); one with
// another folder meets it on the bus. Either asks the instance to reopen
// (NSApplication::zvReopen on its main thread) and learns that it is not
// the instance. Main thread only.
#include "ZVScopedFd.h"

#include <gio/gio.h>

#include <memory>
#include <string>

class ZVGtkInstance
{
public:
    // applicationId: a D-Bus name of two or more elements ("org.example.App").
    explicit ZVGtkInstance(std::string const& applicationId);
    ~ZVGtkInstance();
    ZVGtkInstance(ZVGtkInstance const&) = delete;
    ZVGtkInstance& operator=(ZVGtkInstance const&) = delete;

    // False when another process is the instance and has been told.
    bool isPrimary() const { return m_primary; }

private:
    // False when another process holds the lock (and has been told); true
    // when this one holds it, or none can be had.
    bool claimLock(std::string const& applicationId);
    void letGoOfLock();

    GApplication* m_application = nullptr;
    bool m_primary = true;
    // The held lock, and the socket later starts reach.
    ZVScopedFd m_lock;
    ZVScopedFd m_listener;
    guint m_listenerWatch = 0;
};
