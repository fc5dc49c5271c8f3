#pragma once
// A test peer program of tests/peers on a free port, its script and its
// log in a folder of their own.
#include "ChildProcess.h"
#include "TempDir.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zvkumirotest {

class Peer
{
public:
    // python: how to start the program (zvtest::pythonAsUser for a peer of
    // another user, whose folder is then open to everyone).
    Peer(char const* program, std::string const& script, std::vector<std::string> const& options = {},
         std::vector<std::string> python = {ZV_TEST_PYTHON})
    {
        zvtest::writeFile(m_dir.file("script.json"), script);
        if (python.size() > 1)
            std::filesystem::permissions(m_dir.path(), std::filesystem::perms::all);
        std::vector<std::string> argv = std::move(python);
        argv.insert(argv.end(), {std::string(ZV_TEST_PEERS_DIR "/") + program, "--script", m_dir.file("script.json"),
                                 "--log", m_dir.file("log.jsonl"), "--ready-file", m_dir.file("ready")});
        argv.insert(argv.end(), options.begin(), options.end());
        m_process = std::make_unique<zvtest::PeerProcess>(argv, m_dir.file("ready"));
    }
    bool ready() const { return m_process->ready(); }
    unsigned short port() const { return static_cast<unsigned short>(m_process->port()); }
    // The log lines of the event that hold every one of the texts.
    std::vector<std::string> log(char const* event, std::vector<std::string> const& texts = {}) const
    {
        std::vector<std::string> found;
        for (auto const& line : zvtest::readLines(m_dir.file("log.jsonl")))
            if (line.find(std::string("\"event\": \"") + event + "\"") != std::string::npos &&
                std::all_of(texts.begin(), texts.end(),
                            [&](std::string const& text) { return line.find(text) != std::string::npos; }))
                found.push_back(line);
        return found;
    }
    // The log lines that hold every one of the texts, whatever their event.
    std::vector<std::string> lines(std::vector<std::string> const& texts) const
    {
        std::vector<std::string> found;
        for (auto const& line : zvtest::readLines(m_dir.file("log.jsonl")))
            if (std::all_of(texts.begin(), texts.end(),
                            [&](std::string const& text) { return line.find(text) != std::string::npos; }))
                found.push_back(line);
        return found;
    }
    // Waits up to five seconds for such a line; whether one came.
    bool awaitLog(char const* event, std::vector<std::string> const& texts = {}) const
    {
        for (int tries = 0; tries < 100; ++tries) {
            if (!log(event, texts).empty())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

private:
    zvtest::TempDir m_dir;
    std::unique_ptr<zvtest::PeerProcess> m_process;
};

} // namespace zvkumirotest
