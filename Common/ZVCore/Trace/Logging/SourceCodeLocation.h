#pragma once
#include <string>

namespace VNT::Logging {

// Where a record comes from. Callers pass their source file, their full
// function signature and the statement's line; null texts stay empty.
struct SourceCodeLocation
{
    SourceCodeLocation(char const* file, char const* function, int line)
        : file(file != nullptr ? file : ""), function(function != nullptr ? function : ""), line(line)
    {
    }

    std::string file;
    std::string function;
    int line;
};

} // namespace VNT::Logging
