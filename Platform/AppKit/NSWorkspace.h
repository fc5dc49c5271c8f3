#pragma once
// Which application is in front. The workspace keeps the front
// application; this application is active while it is the front one.
// Activating an application makes it the front one (for this one, its
// windows come forward through the back end). Main thread only.
#include <memory>
#include <string>
#include <sys/types.h>

enum NSApplicationActivationOptions : unsigned long
{
    NSApplicationActivateAllWindows = 1,
    NSApplicationActivateIgnoringOtherApps = 2
};

class NSRunningApplication : public std::enable_shared_from_this<NSRunningApplication>
{
public:
    explicit NSRunningApplication(pid_t pid);

    static std::shared_ptr<NSRunningApplication> currentApplication();

    pid_t processIdentifier() const { return m_pid; }
    bool isActive() const;
    bool activateWithOptions(unsigned long options);

private:
    pid_t m_pid;
};

class NSWorkspace
{
public:
    static NSWorkspace& sharedWorkspace();

    // The current application until another is made front.
    std::shared_ptr<NSRunningApplication> frontmostApplication() const;
    // Back ends (and tests) report the application the user went to.
    void zvSetFrontmostApplication(std::shared_ptr<NSRunningApplication> application);

private:
    std::shared_ptr<NSRunningApplication> m_front;
};
