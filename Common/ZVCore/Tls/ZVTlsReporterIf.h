#pragma once
// Where a TLS session or filter sends its records: the core trace for the first
// revision, the injected logger for the second. Records carry operation
// names, counts, states and statuses, never data or key material.
#include <string>

class ZVTlsReporterIf
{
public:
    enum class Level
    {
        kDetail,  // verbose logging only
        kNotice,  // always, as a detail of the trace
        kFailure, // always, as a failure
    };

    // operation names the record's source (null: the text stands alone).
    virtual void Record(Level level, char const* operation, std::string const& text) = 0;
    // Whether entry and exit of every operation are traced while verbose.
    virtual bool TracesCalls() const = 0;

protected:
    ~ZVTlsReporterIf() = default;
};

// The first revision's reporter: the core trace, failures as warnings.
ZVTlsReporterIf& zvTlsTraceReporter();
