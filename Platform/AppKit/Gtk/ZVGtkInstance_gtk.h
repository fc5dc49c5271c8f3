#pragma once
// One instance of an application in the user's session, through the
// session bus: the first start owns the application's name there; a later
// start asks that owner to reopen (NSApplication::zvReopen on its main
// thread) and learns that it is not the instance. Without a session bus
// every start is an instance of its own. Main thread only.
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
    GApplication* m_application = nullptr;
    bool m_primary = true;
};
