#pragma once
#include "DuvodaConfig.h"

#include <string>

namespace VNT::Logging {

// What the trace facility hands its records to. Implementations may be
// called from any thread.
class ILoggerClient
{
public:
    // Replaces the writer; throws when the new one cannot be made.
    virtual void configure(Duvoda::Config const& config) = 0;
    // Session 0 forgets the thread's session.
    virtual void setThreadSessionId(unsigned long threadId, unsigned long sessionId) = 0;
    virtual void log(Duvoda::Level level, std::string const& function, int line, std::string const& message) = 0;
    virtual void flush() = 0;
    virtual ~ILoggerClient() = default;
};

} // namespace VNT::Logging
