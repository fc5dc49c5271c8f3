#pragma once
// Runs a program from an argument vector, never through a shell, with its
// standard output and standard error on one pipe, and collects what it
// prints. The stand-in for the popen() calls of the platform code.
#include <string>
#include <string_view>
#include <vector>

struct PosixSpawnResult
{
    // The wait status as waitpid() reports it (0 for a clean exit 0), or -1
    // when the program could not be started.
    int status = -1;
    std::string output;
};

// argv[0] is the program's absolute path; no PATH search. At most
// outputLimit bytes are kept; the rest is read and dropped, so the program
// never blocks on a full pipe. stdin reads input (from an unnamed file in
// memory, so that no write can block on a program that reads nothing);
// /dev/null when input is empty.
PosixSpawnResult posixSpawnAndCollect(std::vector<std::string> const& argv, std::size_t outputLimit,
                                      std::string_view input = {});
