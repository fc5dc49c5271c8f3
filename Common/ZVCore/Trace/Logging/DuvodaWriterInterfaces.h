#pragma once
#include "DuvodaConfig.h"

namespace Duvoda {

// Receives the text of a failure that a writer caught instead of letting it
// escape to the code that traced.
class IWriterExceptionHandler
{
public:
    virtual void handleExceptionMessage(char const* message) = 0;
    virtual ~IWriterExceptionHandler() = default;
};

// A sink for formatted trace lines. May be called from any thread.
// Null function or message pointers print as empty texts.
class IWriter
{
public:
    virtual void write(Level level, char const* function, int line, char const* message) = 0;
    // Session 0 forgets the thread's session.
    virtual void setThreadSessionId(unsigned long long threadId, unsigned long sessionId) = 0;
    virtual ~IWriter() = default;
};

class IWriterMutable : public IWriter
{
public:
    virtual Level getLevel() const = 0;
    virtual void setLevel(Level level) = 0;
};

} // namespace Duvoda
