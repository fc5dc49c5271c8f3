#pragma once
// The shared-engine test peer (tests/peers/shared_engine.py) as a child
// process of one test, what its request log says, and the peers' own token
// decipherer. The peer listens on the service's fixed port, so the tests
// that start it run in a private network namespace (tests/netns-run).
#include "PosixSpawn.h"
#include "TraceTestSupport.h"
#include "ZVScopedFd.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <csignal>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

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
    explicit SharedEnginePeer(std::vector<std::string> options = {}, std::string const& script = "")
    {
        std::vector<std::string> argv = {ZV_TEST_PYTHON, "-B", peerPath("shared_engine.py"), "--log", logPath()};
        if (!script.empty()) {
            writeFile(m_dir.file("script.json"), script);
            argv.insert(argv.end(), {"--script", m_dir.file("script.json")});
        }
        argv.insert(argv.end(), options.begin(), options.end());
        m_ready = start(argv);
    }
    ~SharedEnginePeer()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
    SharedEnginePeer(SharedEnginePeer const&) = delete;
    SharedEnginePeer& operator=(SharedEnginePeer const&) = delete;

    bool ready() const { return m_ready; }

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

    static PeerRequest requestOf(rapidjson::Document const& entry)
    {
        auto text = [&](char const* name) {
            return entry.HasMember(name) && entry[name].IsString() ? std::string(entry[name].GetString()) : "";
        };
        PeerRequest request{text("method"), text("path"), {}, text("body"), -1, entry["status"].GetInt(),
                            text("username")};
        request.clientPort = entry["client_port"].GetInt();
        if (entry["token_time"].IsInt64())
            request.tokenTime = static_cast<long>(entry["token_time"].GetInt64());
        for (auto const& field : entry["headers"].GetObject())
            request.headers[field.name.GetString()] = field.value.GetString();
        return request;
    }

    // Spawns the peer and waits (ten seconds at most) for its "READY" line.
    bool start(std::vector<std::string>& argv)
    {
        ZVFdPair out;
        if (!zvMakePipe(out, O_CLOEXEC))
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out.second.get(), STDOUT_FILENO);
        std::vector<char*> args;
        for (std::string& arg : argv)
            args.push_back(arg.data());
        args.push_back(nullptr);
        if (::posix_spawn(&m_pid, args[0], &actions, nullptr, args.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        out.second.reset();
        std::string said;
        pollfd entry{out.first.get(), POLLIN, 0};
        while (m_pid > 0 && said.find('\n') == std::string::npos && ::poll(&entry, 1, 10000) > 0) {
            char chunk[64];
            ssize_t const got = ::read(out.first.get(), chunk, sizeof chunk);
            if (got <= 0)
                break;
            said.append(chunk, static_cast<std::size_t>(got));
        }
        return said.starts_with("READY ");
    }

    TempDir m_dir;
    pid_t m_pid = -1;
    bool m_ready = false;
};

// The clear text of a token as the peers read it ("<error>" when they cannot).
inline std::string decipherToken(std::string const& token)
{
    PosixSpawnResult const run =
        posixSpawnAndCollect({ZV_TEST_PYTHON, "-B", peerPath("protocol_token.py"), "decipher", token}, 4096);
    if (run.status != 0 || run.output.empty())
        return "<error>";
    return run.output.substr(0, run.output.size() - 1);
}

} // namespace zvtest
