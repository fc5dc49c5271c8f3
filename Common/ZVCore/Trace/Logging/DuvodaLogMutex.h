#pragma once
#include <mutex>

namespace Duvoda {

// The lock a writer serialises its lines with; usable with std::lock_guard.
class ILogMutex
{
public:
    virtual void lock() = 0;
    virtual void unlock() = 0;
    virtual ~ILogMutex() = default;
};

// Not recursive: a writer never takes it twice on one thread.
class LogMutexStd : public ILogMutex
{
public:
    void lock() override { m_mutex.lock(); }
    void unlock() override { m_mutex.unlock(); }

private:
    std::mutex m_mutex;
};

} // namespace Duvoda
