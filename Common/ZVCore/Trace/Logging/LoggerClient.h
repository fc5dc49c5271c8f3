#pragma once
#include "ILoggerClient.h"

namespace VNT::Logging {

// Forwards every call to the process-wide writer (Duvoda::Writer). Holds no
// data: all clients share that one writer.
class LoggerClient : public ILoggerClient
{
public:
    // Configures at once, so a file that cannot be opened makes the
    // constructor throw.
    explicit LoggerClient(Duvoda::Config const& config);

    // Installs a new file writer; its constructor's failure escapes and
    // leaves the previous writer installed.
    void configure(Duvoda::Config const& config) override;
    void setThreadSessionId(unsigned long threadId, unsigned long sessionId) override;
    void log(Duvoda::Level level, std::string const& function, int line, std::string const& message) override;
    // Nothing to do: the writer puts every line on disk as it is written.
    void flush() override;
};

} // namespace VNT::Logging
