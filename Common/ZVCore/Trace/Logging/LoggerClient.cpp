/*
 * Forwards each client call to the process-wide Duvoda writer. configure installs a new file
 * writer whose failure handler drops messages. Session and log calls go to whichever writer is
 * current.
 */
#include "LoggerClient.h"

#include "DuvodaExceptionHandler.h"
#include "DuvodaWriter.h"
#include "DuvodaWriterFile.h"

#include <memory>

namespace VNT::Logging {

LoggerClient::LoggerClient(Duvoda::Config const& config)
{
    configure(config);
}

void LoggerClient::configure(Duvoda::Config const& config)
{
    auto handler = std::make_shared<DuvodaExceptionHandler>();
    // The writer is built before setWriter runs, so a constructor that throws leaves the old
    // writer installed.
    Duvoda::Writer::setWriter(std::make_shared<Duvoda::WriterFile>(config, std::move(handler)));
}

void LoggerClient::setThreadSessionId(unsigned long threadId, unsigned long sessionId)
{
    if (auto writer = Duvoda::Writer::getWriter())
        writer->setThreadSessionId(threadId, sessionId);
}

void LoggerClient::log(Duvoda::Level level, std::string const& function, int line, std::string const& message)
{
    if (auto writer = Duvoda::Writer::getWriter())
        writer->write(level, function.c_str(), line, message.c_str());
}

void LoggerClient::flush() {}

} // namespace VNT::Logging
