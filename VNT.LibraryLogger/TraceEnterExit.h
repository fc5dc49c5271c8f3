#pragma once
// Scope tracer: logs "Function Entering." at Trace when built and
// "Function Exiting." at Trace, with the same file, line and function, when
// destroyed. Declare it as the first local object of the traced function.
// The destructor lets no exception out.

#include "ILogger.h"

#include <functional>
#include <memory>

namespace VNT::LibraryLogger {

class TraceEnterExit
{
public:
    TraceEnterExit(std::shared_ptr<ILogger> const& logger, const char* file, unsigned long line, const char* function);
    ~TraceEnterExit();

    TraceEnterExit(const TraceEnterExit&) = delete;
    TraceEnterExit& operator=(const TraceEnterExit&) = delete;

private:
    std::function<void()> m_writeExitMessage;
};

} // namespace VNT::LibraryLogger
