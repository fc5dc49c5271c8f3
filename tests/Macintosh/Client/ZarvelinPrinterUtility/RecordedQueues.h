#pragma once
// The queues a printing system would report after the queue-tool runs a
// test recorded: each add that succeeded leaves its queue with the device
// and policy it was given, until a delete of it succeeds. The set-up's
// reader in tests that stand for the tools.
#include "ZVPrinterSetup.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace zvtest {

class RecordedQueues
{
public:
    // One run of a tool and its status.
    void ran(std::vector<std::string> const& argv, int status)
    {
        if (status != 0 || argv.empty() || argv[0] != kZVQueueAdminTool)
            return;
        if (std::string const deleted = after(argv, "-x"); !deleted.empty()) {
            m_queues.erase(deleted);
            return;
        }
        std::string const option = after(argv, "-o");
        std::string const policy = "printer-op-policy=";
        m_queues[after(argv, "-p")] = {after(argv, "-v"),
                                       option.starts_with(policy) ? option.substr(policy.size()) : std::string()};
    }

    ZVQueueReader reader()
    {
        return [this](std::string const& queue) {
            auto const found = m_queues.find(queue);
            return found != m_queues.end() ? found->second : ZVQueueReport{};
        };
    }

private:
    static std::string after(std::vector<std::string> const& argv, char const* flag)
    {
        auto const found = std::find(argv.begin(), argv.end(), flag);
        return found != argv.end() && found + 1 != argv.end() ? found[1] : std::string();
    }

    std::map<std::string, ZVQueueReport> m_queues;
};

} // namespace zvtest
