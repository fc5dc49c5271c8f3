/*
 * Runs an argument vector through posixSpawnAndCollect, copies its capped output into the caller's
 * buffer, and turns the exit status and output into DoCommand's result and m_text.
 */
#include "ZVUnixCommand.h"

#include "PosixSpawn.h"
#include "zvCFunctionTracer.h"

#include <cstring>

namespace {

constexpr int kOwnBufferSize = 1024;

// Joins the arguments with single spaces, unquoted, for the trace only.
std::string commandLine(std::vector<std::string> const& argv)
{
    std::string line;
    for (std::string const& arg : argv)
        line.append(line.empty() ? "" : " ").append(arg);
    return line;
}

} // namespace

int ZVUnixCommand::DoCommand(std::vector<std::string> const& argv, bool outputExpected, char* buffer, int size)
{
    int status = -1;
    zvCFunctionTracer tracer("ZVUnixCommand::DoCommand", &status, zvCFunctionTracer::eZVRetInt);
    tracer.TracePrintf("command = '%s'.", commandLine(argv).c_str());
    m_text.clear();

    // Keeps one byte for the NUL: size 100 lets 99 output bytes through, a null buffer 1023, and a
    // non-positive size none.
    std::size_t const room = buffer != nullptr ? static_cast<std::size_t>(size > 0 ? size : 0) : kOwnBufferSize;
    PosixSpawnResult const run = posixSpawnAndCollect(argv, room > 0 ? room - 1 : 0);
    if (run.status == -1) {
        m_text = "can't open process";
        tracer.Trace("Can't open process - exiting.", true);
        return status;
    }
    if (buffer != nullptr && size > 0) {
        std::memcpy(buffer, run.output.data(), run.output.size());
        buffer[run.output.size()] = '\0';
    }
    tracer.TracePrintf("output = '%s'.", run.output.c_str());

    status = run.status;
    if (status != 0) {
        m_text = run.output;
    } else if (!outputExpected && !run.output.empty()) {
        status = -1;
        m_text = run.output;
    }
    return status;
}
