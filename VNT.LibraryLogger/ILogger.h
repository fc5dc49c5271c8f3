#pragma once
// VNT: the prefix of our newer client libraries and of their namespaces (VNT::..., VNTZVCore).
//
// The logger that the client libraries are handed by their host program.
// Held as std::shared_ptr<ILogger>, which may be empty: then nothing is logged.
// Implementations are called from several threads at once and serialise their
// own output; log() must not throw for Trace messages (scope exit), an
// implementation that cannot take a message drops it.

#include <cstdint>
#include <string>

namespace VNT::LibraryLogger {

// Root of this library's interfaces; deliberately not shared with the other libraries.
class Interface
{
public:
    virtual ~Interface() = default;
};

class ILogger : public Interface
{
public:
    enum Severity : std::int32_t
    {
        Trace = 0,
        Debug = 1,
        Info = 2,
        Warning = 3,
        Error = 4,
    };

    // Whether a message of this severity would be kept; asked before any text is built.
    virtual bool loggingEnabled(Severity severity) = 0;

    virtual void log(const char* file, unsigned long line, const char* function, Severity severity,
                     const std::string& message) = 0;
};

} // namespace VNT::LibraryLogger
