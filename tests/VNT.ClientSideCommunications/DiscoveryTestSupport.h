#pragma once
// Stand-ins for the discovery tests: a directory gateway that answers from
// a script and keeps what was sent, a logger that any thread may write and
// a test may wait on, and found-services records as JSON text.
#include "IServiceGateway.h"
#include "LibraryLogger.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace discoverytest {

struct Answer
{
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

class ScriptedGateway : public VNT::ClientCommunications::IServiceGateway
{
public:
    struct Sent
    {
        std::string path;
        int maxRetries;
        std::chrono::microseconds communicationsTimeout;
    };

    // May throw, as a failing transport does.
    std::function<Answer(VNT::ClientCommunications::IServiceRequest&)> answer;

    std::vector<Sent> sent() const;
    std::shared_ptr<VNT::ClientCommunications::IStringServiceResponse>
    CallForString(std::shared_ptr<VNT::ClientCommunications::IServiceRequest> request,
                  VNT::Cancellation::Token token) override;
    std::shared_ptr<VNT::ClientCommunications::IStreamServiceResponse>
    CallForStream(std::shared_ptr<VNT::ClientCommunications::IServiceRequest> request,
                  std::shared_ptr<VNT::ClientCommunications::ISyncWriter> writer,
                  VNT::Cancellation::Token token) override;

private:
    mutable std::mutex m_mutex;
    std::vector<Sent> m_sent;
};

class WaitableLogger : public VNT::LibraryLogger::ILogger
{
public:
    bool loggingEnabled(Severity) override { return true; }
    void log(char const*, unsigned long, char const*, Severity severity, std::string const& message) override;

    std::vector<std::pair<Severity, std::string>> lines() const;
    // The first line that starts with text, waiting up to timeout for it;
    // empty when none came.
    std::string waitFor(std::string const& text, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_logged;
    std::vector<std::pair<Severity, std::string>> m_lines;
};

// Whole seconds since the epoch, the unit the records keep their times in.
long long secondsOf(std::chrono::system_clock::time_point point);

// A found-services record listing one local service per URL, named by
// the URL, with that certificate.
std::string foundServicesJson(std::vector<std::string> const& localUrls, long long expiryTime, long long maxStaleTime,
                              std::string const& certificate = "");

} // namespace discoverytest
