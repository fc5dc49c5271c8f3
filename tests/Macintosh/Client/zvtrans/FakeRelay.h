#pragma once
// Test doubles of the send backend's outside world, in process and on
// ephemeral loopback ports: the shared-engine relay (one HTTP request per
// connection, recorded, answered by a handler); the scripted login
// controller is FakeLoginDialogue. A routing server port that only
// takes connections (for the workstation-address lookup) is a
// LoopbackListener without a script.
#include "FakeLoginDialogue.h"
#include "LoopbackListener.h"
#include "ZVProtocol_VOK_Job.h"
#include "ZVScopedFd.h"

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zvtest {

struct RelayRequest
{
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers; // names as sent
    std::string head;                           // the header as it came, up to its empty line
    std::string body;

    // The routing-server path named by ZV-Target-Url, "" when none.
    std::string serverPath() const;
    // The last part of serverPath ("StartJob", "WriteBinaryJobBuffer", ...).
    std::string op() const;
};

struct RelayReply
{
    int status = 200;
    std::string body;
    std::vector<std::string> headers; // "Name: value"
    bool drop = false;                // read the request, close unanswered
    bool splitBody = false;           // the body in a second write, later
    // Above 0: the whole answer a byte at a time, this far apart, until it
    // is out or the client has gone.
    std::chrono::milliseconds dribble{0};
};

// A "Response" with RetVal, Message and the extra elements.
std::string responseXML(int retVal, std::string const& message = "", std::string const& extra = "");

// The relay's default behaviour: a good routing server that gives the job
// id 300 and takes everything.
RelayReply goodServer(RelayRequest const& request);

class FakeRelay
{
public:
    using Handler = std::function<RelayReply(RelayRequest const&)>;

    // port 0: an ephemeral one.
    explicit FakeRelay(Handler handler = goodServer, int port = 0);
    ~FakeRelay();
    FakeRelay(FakeRelay const&) = delete;
    FakeRelay& operator=(FakeRelay const&) = delete;

    int port() const { return m_listener.port(); }
    std::vector<RelayRequest> requests() const;
    std::vector<RelayRequest> requests(std::string const& op) const;

private:
    void Serve();
    void ServeOne(int connection);

    Handler m_handler;
    LoopbackListener m_listener;
    mutable std::mutex m_mutex;
    std::vector<RelayRequest> m_requests;
    std::thread m_thread;
};

} // namespace zvtest
