#pragma once
// What the tests of the security helpers share: a logger that keeps every
// record, running code as another user, and whole-file helpers.
#include "ILogger.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zvtest {

class RecordingLogger : public VNT::LibraryLogger::ILogger
{
public:
    bool loggingEnabled(Severity) override { return true; }
    void log(char const*, unsigned long, char const* function, Severity severity, std::string const& message) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        records.push_back({function, severity, message});
    }
    struct Record
    {
        std::string function;
        Severity severity;
        std::string message;
    };
    std::vector<Record> records;

private:
    std::mutex m_mutex;
};

// Runs body in a child process as nobody with only these supplementary
// groups; body's result is the child's exit status (-1 when it did not
// exit normally). Only root can do this.
int runAsNobody(std::vector<gid_t> const& groups, std::function<int()> const& body);

// Runs a program from its argument vector; its exit status and output.
struct ProgramRun
{
    int status;
    std::string out;
};
ProgramRun runProgram(std::vector<std::string> const& argv);

} // namespace zvtest
