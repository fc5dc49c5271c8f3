/*
 * Tracks which process is in front: the shared workspace holds the front application and falls
 * back to the current process, so this process counts as active until another is made front;
 * activating records the new front one.
 */
#include "NSWorkspace.h"

#include "NSApplication.h"

#include <unistd.h>

NSRunningApplication::NSRunningApplication(pid_t pid) : m_pid(pid) {}

std::shared_ptr<NSRunningApplication> NSRunningApplication::currentApplication()
{
    // Built on the first call; every later call returns the same object.
    static auto const current = std::make_shared<NSRunningApplication>(getpid());
    return current;
}

bool NSRunningApplication::isActive() const
{
    return NSWorkspace::sharedWorkspace().frontmostApplication()->processIdentifier() == m_pid;
}

bool NSRunningApplication::activateWithOptions(unsigned long)
{
    NSWorkspace::sharedWorkspace().zvSetFrontmostApplication(shared_from_this());
    // The options are ignored; only activating this process raises windows, through the back end,
    // and only once NSApp exists.
    if (m_pid == getpid() && NSApp != nullptr)
        NSApp->zvBackend().activateApplication();
    return true;
}

NSWorkspace& NSWorkspace::sharedWorkspace()
{
    static NSWorkspace workspace;
    return workspace;
}

std::shared_ptr<NSRunningApplication> NSWorkspace::frontmostApplication() const
{
    return m_front ? m_front : NSRunningApplication::currentApplication();
}

void NSWorkspace::zvSetFrontmostApplication(std::shared_ptr<NSRunningApplication> application)
{
    m_front = std::move(application);
}
