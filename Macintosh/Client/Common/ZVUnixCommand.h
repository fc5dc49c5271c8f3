#pragma once
// Runs a program from an argument vector (never through a shell), with its
// standard output and error on one pipe, and keeps a text about the last
// run: empty after a success, the output after a failure, "can't open
// process" when the program did not start.
#include <string>
#include <vector>

class ZVUnixCommand
{
public:
    // argv[0] is the program's absolute path. The output goes into buffer
    // (at most size - 1 bytes, always NUL-terminated), or into a 1024-byte
    // block of its own when buffer is null. Returns the wait status (0 for
    // a clean exit 0), or -1 when the program could not be started or when
    // outputExpected is false and a successful run printed something.
    int DoCommand(std::vector<std::string> const& argv, bool outputExpected, char* buffer = nullptr, int size = 0);

    std::string const& GetText() const { return m_text; }

private:
    std::string m_text;
};
