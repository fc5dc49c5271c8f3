/*
 * Implements the discovery test helpers declared in DiscoveryTestSupport.h. ScriptedGateway
 * records each request's relative URL, retry count and timeout under its mutex, then asks its
 * answer function for an Answer and wraps it in a ScriptedResponse. WaitableLogger appends every
 * line under a mutex and wakes all waiters, so a test thread can block until a worker thread logs
 * something. foundServicesJson and secondsOf build the JSON records and whole-second times that
 * the tests seed and compare.
 */
#include "DiscoveryTestSupport.h"

#include "FoundServicesDto.h"
#include "IStringServiceResponse.h"

#include <algorithm>
#include <stdexcept>
#include <strings.h>

namespace discoverytest {

using namespace VNT::ClientCommunications;

namespace {

// Serves one scripted Answer as a string response; all header lookups go through find, so they
// ignore case and, with duplicate names, the first field wins.
class ScriptedResponse : public IStringServiceResponse
{
public:
    explicit ScriptedResponse(Answer answer) : m_answer(std::move(answer)) {}
    int getHttpStatus() override { return m_answer.status; }
    std::shared_ptr<IService> getService() override { return nullptr; }
    bool hasHeaderField(std::string const& name) override { return find(name) != m_answer.headers.end(); }
    std::string getHeaderField(std::string const& name) override
    {
        auto const found = find(name);
        if (found == m_answer.headers.end())
            throw std::out_of_range(name);
        return found->second;
    }
    void getAllHeaderFields(HeaderFieldVisitor visitor) override
    {
        for (auto const& [name, value] : m_answer.headers)
            visitor(name, value);
    }
    std::string getBody() override { return m_answer.body; }

private:
    std::vector<std::pair<std::string, std::string>>::const_iterator find(std::string const& name) const
    {
        // strcasecmp compares without case, so a lookup of "cache-control" matches a scripted
        // "Cache-Control" field.
        return std::find_if(m_answer.headers.begin(), m_answer.headers.end(),
                            [&](auto const& field) { return ::strcasecmp(field.first.c_str(), name.c_str()) == 0; });
    }

    Answer m_answer;
};

} // namespace

std::vector<ScriptedGateway::Sent> ScriptedGateway::sent() const
{
    std::lock_guard<std::mutex> const lock(m_mutex);
    // Returns a copy taken under the lock, so a test can inspect it while other threads are still
    // sending.
    return m_sent;
}

std::shared_ptr<IStringServiceResponse> ScriptedGateway::CallForString(std::shared_ptr<IServiceRequest> request,
                                                                       VNT::Cancellation::Token)
{
    {
        std::lock_guard<std::mutex> const lock(m_mutex);
        // Recorded before answer runs, so a request whose answer throws, as a failing transport
        // would, still appears in sent().
        m_sent.push_back({request->getRelativeUrl(), request->getMaxRetries(), request->getCommunicationsTimeout()});
    }
    // answer is called outside the lock and must have been assigned; calling an empty
    // std::function throws std::bad_function_call.
    return std::make_shared<ScriptedResponse>(answer(*request));
}

std::shared_ptr<IStreamServiceResponse>
ScriptedGateway::CallForStream(std::shared_ptr<IServiceRequest>, std::shared_ptr<ISyncWriter>, VNT::Cancellation::Token)
{
    // Streaming always throws std::logic_error, so any streaming call fails the test at once.
    throw std::logic_error("discovery reads whole answers");
}

void WaitableLogger::log(char const*, unsigned long, char const*, Severity severity, std::string const& message)
{
    std::lock_guard<std::mutex> const lock(m_mutex);
    m_lines.emplace_back(severity, message);
    // Every waiter is woken on each new line and rechecks all lines against its own prefix.
    m_logged.notify_all();
}

std::vector<std::pair<VNT::LibraryLogger::ILogger::Severity, std::string>> WaitableLogger::lines() const
{
    std::lock_guard<std::mutex> const lock(m_mutex);
    return m_lines;
}

std::string WaitableLogger::waitFor(std::string const& text, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    std::string found;
    // The predicate runs before any waiting, so a line logged before the call is found at once,
    // and with a 0ms timeout only existing lines are checked; rfind(text, 0) == 0 is a starts-with
    // test, and lines are scanned in logging order.
    m_logged.wait_for(lock, timeout, [&] {
        for (auto const& line : m_lines)
            if (line.second.rfind(text, 0) == 0) {
                found = line.second;
                return true;
            }
        return false;
    });
    return found;
}

std::string foundServicesJson(std::vector<std::string> const& localUrls, long long expiryTime, long long maxStaleTime,
                              std::string const& certificate)
{
    // Each URL becomes a local service whose id and endpoint are both that URL and whose name is
    // always "ssds"; remote stays empty.
    FoundServicesDto record;
    record.expiryTime = expiryTime;
    record.maxStaleTime = maxStaleTime;
    for (std::string const& url : localUrls) {
        ServiceDto service;
        service.id = url;
        service.serviceName = "ssds";
        service.endpointUrl = url;
        service.endpointCert = certificate;
        record.local.push_back(service);
    }
    return VNT::ObjectMapping::SerializeToJSON(record);
}

long long secondsOf(std::chrono::system_clock::time_point point)
{
    // duration_cast truncates toward zero, dropping any fraction of a second.
    return std::chrono::duration_cast<std::chrono::seconds>(point.time_since_epoch()).count();
}

} // namespace discoverytest
