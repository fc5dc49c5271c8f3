#pragma once
// One instance of an application in the user's session, through the
// session bus: the first start owns the application's name there; a later
// start asks that owner to reopen (NSApplication::zvReopen on its main
// thread) and learns that it is not the instance. Without a session bus
// the instance is the process that holds a lock in the user's runtime
// folder (else cache folder), and a later start reaches it through a
// socket beside the lock. Main thread only.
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
    void claimWithoutBus(std::string const& applicationId);

    GApplication* m_application = nullptr;
    bool m_primary = true;
    // Without a bus: the held lock, and the socket later starts reach.
    ZVScopedFd m_lock;
    ZVScopedFd m_listener;
    guint m_listenerWatch = 0;
};
