// Downloads one URL through the HTTP engine over a plain TCP connection, as
// a synchronous caller drives it (connector, socket I/O, the task manager's
// loop), and throws the body away. An https URL puts the TLS filter between
// socket and engine, without certificate checks. Exit status 0 once the
// whole body of a 2xx answer was read; nothing on stdout.
// usage: bench_http_get http[s]://HOST:PORT/PATH
#include "ZVHttpClientConnection.h"
#include "ZVIOTaskManager_Sync.h"
#include "ZVSSLIO.h"
#include "ZVSecureTransportClientConnectionManager.h"
#include "ZVSocketConnector.h"
#include "ZVSocketIO.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The pieces of the command-line URL. Port and path keep these defaults when the URL does not give
// them.
struct Target
{
    std::string host;
    unsigned short port = 80;
    std::string path = "/";
    bool tls = false;
};

bool parseUrl(std::string const& url, Target& target)
{
    std::string const scheme = "http://";
    std::string const secureScheme = "https://";
    // https is tested first, so a URL that matches neither prefix is rejected.
    target.tls = url.compare(0, secureScheme.size(), secureScheme) == 0;
    if (!target.tls && url.compare(0, scheme.size(), scheme) != 0)
        return false;
    if (target.tls)
        target.port = 443;
    std::string const rest = url.substr(target.tls ? secureScheme.size() : scheme.size());
    std::size_t const slash = rest.find('/');
    std::string const authority = rest.substr(0, slash);
    if (slash != std::string::npos)
        target.path = rest.substr(slash);
    std::size_t const colon = authority.rfind(':');
    target.host = authority.substr(0, colon);
    if (colon != std::string::npos) {
        // strtoul stops at the first non-digit, so "h:8080x" gives 8080, while "h:" gives 0 and is
        // rejected.
        unsigned long const port = std::strtoul(authority.c_str() + colon + 1, nullptr, 10);
        if (port == 0 || port > 65535)
            return false;
        target.port = static_cast<unsigned short>(port);
    }
    return !target.host.empty();
}

// Counts the body as it streams by, asking for each next piece at once.
class Discard final : public ZVHttpResponseHandlerIf, public ZVTerminatorIf, public ZVSSLNotifierIf
{
public:
    explicit Discard(ZVHttpClientConnectionIf& connection) : m_connection(connection) {}
    // Every callback that receives part of the body asks for the next piece before returning.
    long StartHandlingChunkedResponse(unsigned long s, unsigned long) override
    {
        status = s;
        m_connection.ReadyForNextChunk();
        return 0;
    }
    long HandleResponseChunk(unsigned long length, void*) override
    {
        bytes += length;
        m_connection.ReadyForNextChunk();
        return 0;
    }
    long FinishHandlingChunkedResponse() override
    {
        done = true;
        return 0;
    }
    // The answer's whole body arrives in this one call.
    long HandleResponse(unsigned long s, void*, unsigned long length) override
    {
        status = s;
        bytes += length;
        done = true;
        return 0;
    }
    // Any fatal error or termination sets failed, which ends main's loop.
    void FatalError() override { failed = true; }
    void Terminate() override { failed = true; }
    void SSLIsStopped() override {}
    void SSLFatalError() override { failed = true; }

    unsigned long status = 0;
    unsigned long long bytes = 0;
    bool done = false;
    bool failed = false;

private:
    ZVHttpClientConnectionIf& m_connection;
};

} // namespace

int main(int argc, char** argv)
{
    Target target;
    // A wrong argument count or an unparseable URL exits with 2; every other failure exits with 1.
    if (argc != 2 || !parseUrl(argv[1], target)) {
        std::fprintf(stderr, "usage: bench_http_get http[s]://HOST:PORT/PATH\n");
        return 2;
    }
    ZVSocketConnector connector;
    if (connector.Connect(target.host.c_str(), target.port, false, 10, nullptr, 0, false) != 0) {
        std::fprintf(stderr, "bench_http_get: cannot connect to %s\n", argv[1]);
        return 1;
    }
    ZVIOTaskManager_Sync tasks;
    ZVSocketIO socket;
    ZVHttpClientConnection http;
    Discard body(http);
    // The session manager is set up even for plain http. certificateCheckMode 0 is the unchecked
    // mode the file's comment names.
    ZVSSLClientConnectionManagerInitOnDemand sessions;
    ZVSSLClientConnectionManagerInitOnDemand::Init init;
    init.peerName = target.host;
    init.certificateCheckMode = 0;
    sessions.Initialize(init);
    ZVSSLIO tls;
    // The host text passed to the engine is "host:port", for example "example.org:443".
    std::string const host = target.host + ":" + std::to_string(target.port);
    // The socket is attached to the connected socket; for https the TLS layer wraps it and reports
    // its errors to body.
    if (socket.Attach(connector.GetConnectedSocket(), &tasks, &tasks, nullptr) != 0 ||
        (target.tls && tls.Initialize(&sessions, &socket, &tasks, 0, &body, &tasks, nullptr) != 0))
        return 1;
    if (target.tls)
        tls.StartSSL();
    // The engine runs over the TLS layer for https and straight over the socket otherwise.
    if (http.Initialize(target.tls ? static_cast<ZVIOObjectIf*>(&tls) : &socket, &body, host.c_str(), &tasks,
                        nullptr) != 0 ||
        http.SendRequest("GET", target.path.c_str(), true, &body, nullptr, 0, nullptr, true, true) != 0)
        return 1;
    // The loop ends on completion, on failure, when no I/O is pending, or when DoPendingIO returns
    // nonzero.
    while (!body.done && !body.failed && tasks.IOIsPending())
        if (tasks.DoPendingIO(30) != 0)
            break;
    // status / 100 == 2 accepts 200 to 299; for example, 204 gives 2 and 301 gives 3.
    bool const ok = body.done && !body.failed && body.status / 100 == 2;
    if (!ok)
        std::fprintf(stderr, "bench_http_get: status %lu, %llu body bytes, %s\n", body.status, body.bytes,
                     body.failed ? "connection failed" : "answer incomplete");
    return ok ? 0 : 1;
}
