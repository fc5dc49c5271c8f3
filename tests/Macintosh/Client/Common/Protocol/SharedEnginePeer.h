#pragma once
// The shared-engine test peer (tests/peers/shared_engine.py) as a child
// process of one test, what its request log says, and the peers' own token
// decipherer. The peer listens on the service's fixed port, so the tests
// that start it run in a private network namespace (tests/netns-run).
#include "ChildProcess.h"
#include "PosixSpawn.h"
#include "TempDir.h"
#include "TraceTestSupport.h"
#include "ZVScopedFd.h"

#include <rapidjson/document.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zvtest {

struct PeerRequest
{
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;
    std::string body;
    long tokenTime = -1; // -1 when the token did not decipher
    int status = 0;
    std::string username;
    int clientPort = 0; // one per connection
};

inline std::string peerPath(char const* name)
{
    return std::string(ZV_TEST_PEERS_DIR) + "/" + name;
}

class SharedEnginePeer
{
public:
    // options: further arguments of the peer; script: its JSON answer script.
    explicit SharedEnginePeer(std::vector<std::string> const& options = {}, std::string const& script = "")
    {
        std::vector<std::string> argv = {ZV_TEST_PYTHON, "-B",       peerPath("shared_engine.py"), "--log", logPath(),
                                         "--ready-file", readyPath()};
        if (!script.empty()) {
            writeFile(m_dir.file("script.json"), script);
            argv.insert(argv.end(), {"--script", m_dir.file("script.json")});
        }
        argv.insert(argv.end(), options.begin(), options.end());
        m_peer.emplace(argv, readyPath());
    }

    bool ready() const { return m_peer->ready(); }

    std::vector<PeerRequest> requests() const
    {
        std::vector<PeerRequest> result;
        for (std::string const& line : readLines(logPath())) {
            rapidjson::Document entry;
            entry.Parse(line.c_str());
            if (!entry.IsObject())
                continue;
            result.push_back(requestOf(entry));
        }
        return result;
    }

private:
    std::string logPath() const { return m_dir.file("requests.jsonl"); }
    std::string readyPath() const { return m_dir.file("ready"); }

    static PeerRequest requestOf(rapidjson::Document const& entry)
    {
        auto text = [&](char const* name) {
            return entry.HasMember(name) && entry[name].IsString() ? std::string(entry[name].GetString()) : "";
        };
        PeerRequest request{text("method"),           text("path"),    {}, text("body"), -1,
                            entry["status"].GetInt(), text("username")};
        request.clientPort = entry["client_port"].GetInt();
        if (entry["token_time"].IsInt64())
            request.tokenTime = static_cast<long>(entry["token_time"].GetInt64());
        for (auto const& field : entry["headers"].GetObject())
            request.headers[field.name.GetString()] = field.value.GetString();
        return request;
    }

    TempDir m_dir;
    std::optional<PeerProcess> m_peer;
};

// The clear text of a token as the peers read it ("<error>" when they
// cannot), under the keys of keysFile (the peers' default when empty).
inline std::string decipherToken(std::string const& token, std::string const& keysFile = "")
{
    std::vector<std::string> argv = {ZV_TEST_PYTHON, "-B", peerPath("protocol_token.py"), "decipher", token};
    if (!keysFile.empty())
        argv.insert(argv.end(), {"--keys", keysFile});
    ChildResult const run = runChild(ZV_TEST_PYTHON, argv);
    if (run.exitStatus != 0 || run.out.empty())
        return "<error>";
    return run.out.substr(0, run.out.size() - 1);
}

} // namespace zvtest
