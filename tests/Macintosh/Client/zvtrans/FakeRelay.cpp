#include "FakeRelay.h"

#include "ZVFdIO.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zvtest {

namespace {

constexpr std::size_t kMaxRequestBytes = 4 * 1024 * 1024;

bool readSome(int connection, std::string& into)
{
    char chunk[8192];
    ssize_t const got = ::recv(connection, chunk, sizeof chunk, 0);
    if (got <= 0)
        return false;
    into.append(chunk, static_cast<std::size_t>(got));
    return into.size() <= kMaxRequestBytes;
}

// One request: its header and its body by Content-Length; false when the
// peer left first.
bool readRequest(int connection, RelayRequest& request)
{
    std::string data;
    std::size_t end;
    while ((end = data.find("\r\n\r\n")) == std::string::npos) {
        if (!readSome(connection, data))
            return false;
    }
    request.head = data.substr(0, end + 4);
    std::size_t line = data.find("\r\n");
    std::string const first = data.substr(0, line);
    std::size_t const space = first.find(' ');
    request.method = first.substr(0, space);
    request.target = first.substr(space + 1, first.rfind(' ') - space - 1);
    while (line < end) {
        std::size_t const next = data.find("\r\n", line + 2);
        std::string const field = data.substr(line + 2, next - line - 2);
        std::size_t const colon = field.find(':');
        if (colon != std::string::npos)
            request.headers[field.substr(0, colon)] = field.substr(field.find_first_not_of(' ', colon + 1));
        line = next;
    }
    std::size_t const length =
        std::stoul(request.headers.count("Content-Length") ? request.headers["Content-Length"] : "0");
    while (data.size() < end + 4 + length) {
        if (!readSome(connection, data))
            return false;
    }
    request.body = data.substr(end + 4, length);
    return true;
}

// A client that left makes the write fail; SIGPIPE is blocked in the
// serving thread (Serve).
void sendAll(int connection, std::string const& text)
{
    zvWriteAll(connection, text);
}

// Whether the client closes the connection within the wait. A relay that
// only learnt of it from a later write stayed up to two bytes longer on a
// client gone, while that client's next request queued unanswered.
bool leavesWithin(int connection, std::chrono::milliseconds wait)
{
    pollfd watched{connection, POLLRDHUP, 0};
    return ::poll(&watched, 1, static_cast<int>(wait.count())) > 0;
}

void sendReply(int connection, RelayReply const& reply)
{
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + (reply.status == 200 ? " OK" : " Status") + "\r\n";
    for (std::string const& header : reply.headers)
        head += header + "\r\n";
    head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n\r\n";
    if (reply.dribble.count() > 0) {
        std::string const whole = head + reply.body;
        for (std::size_t at = 0; at < whole.size() && zvWriteAll(connection, whole.substr(at, 1)); ++at) {
            if (leavesWithin(connection, reply.dribble))
                return;
        }
        return;
    }
    if (!reply.splitBody) {
        sendAll(connection, head + reply.body);
        return;
    }
    sendAll(connection, head + reply.body.substr(0, 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    sendAll(connection, reply.body.substr(1));
}

} // namespace

std::string RelayRequest::serverPath() const
{
    auto const found = headers.find("ZV-Target-Url");
    if (found == headers.end())
        return "";
    std::size_t const slash = found->second.find('/', std::strlen("http://"));
    return slash == std::string::npos ? "" : found->second.substr(slash);
}

std::string RelayRequest::op() const
{
    std::string const path = serverPath();
    return path.substr(path.rfind('/') + 1);
}

std::string responseXML(int retVal, std::string const& message, std::string const& extra)
{
    return "<Response><RetVal>" + std::to_string(retVal) + "</RetVal><Message>" + message + "</Message>" + extra +
           "</Response>";
}

RelayReply goodServer(RelayRequest const& request)
{
    RelayReply reply;
    reply.body = responseXML(0, "", request.op() == "StartJob" ? "<VOKJobId>300</VOKJobId>" : "");
    return reply;
}

FakeRelay::FakeRelay(Handler handler, int port) : m_handler(std::move(handler)), m_listener(port)
{
    m_thread = std::thread([this] { Serve(); });
}

FakeRelay::~FakeRelay()
{
    m_listener.shutdown();
    m_thread.join();
}

void FakeRelay::Serve()
{
    sigset_t brokenPipe;
    sigemptyset(&brokenPipe);
    sigaddset(&brokenPipe, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &brokenPipe, nullptr);
    for (;;) {
        ZVScopedFd const connection = m_listener.accept();
        if (!connection)
            return;
        ServeOne(connection.get());
    }
}

void FakeRelay::ServeOne(int connection)
{
    RelayRequest request;
    if (!readRequest(connection, request))
        return;
    {
        std::lock_guard const lock(m_mutex);
        m_requests.push_back(request);
    }
    RelayReply const reply = m_handler(request);
    if (!reply.drop)
        sendReply(connection, reply);
}

std::vector<RelayRequest> FakeRelay::requests() const
{
    std::lock_guard const lock(m_mutex);
    return m_requests;
}

std::vector<RelayRequest> FakeRelay::requests(std::string const& op) const
{
    std::vector<RelayRequest> matching;
    for (RelayRequest const& request : requests()) {
        if (request.op() == op)
            matching.push_back(request);
    }
    return matching;
}

} // namespace zvtest
