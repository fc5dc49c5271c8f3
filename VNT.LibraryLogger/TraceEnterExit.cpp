#include "TraceEnterExit.h"

#include "LogMessage.h"

namespace VNT::LibraryLogger {

TraceEnterExit::TraceEnterExit(std::shared_ptr<ILogger> const& logger, const char* file, unsigned long line,
                               const char* function)
    : m_writeExitMessage([logger, file, line, function] {
          LogMessage(logger, file, line, function, ILogger::Trace, "Function Exiting.");
      })
{
    LogMessage(logger, file, line, function, ILogger::Trace, "Function Entering.");
}

TraceEnterExit::~TraceEnterExit()
{
    try {
        m_writeExitMessage();
    } catch (...) {
        // Ignored: unwinding may already be in progress; a lost exit line is the lesser harm.
    }
}

} // namespace VNT::LibraryLogger
