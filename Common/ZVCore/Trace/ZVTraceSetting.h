#pragma once
#include "ZVTraceTypes.h"

// The settings the trace facility is configured with. Trace modes: 1
// standard (journaling off, filter 4, no immediate flush), 2 diagnostic
// (journaling on, filter 0, no immediate flush), 3 anything else.
class ZVTraceSetting
{
public:
    static constexpr long kDefaultMaxFileSize = 30000000;
    static constexpr int kDefaultMaxRollingFiles = 12;

    ZVTraceSetting() = default;
    ZVTraceSetting(ZVSeverity severityFilter, bool immediateFlush);

    ZVSeverity getSeverityFilter() const { return m_severityFilter; }
    void setSeverityFilter(ZVSeverity filter) { m_severityFilter = filter; }
    bool getImmediateFlush() const { return m_immediateFlush; }
    void setImmediateFlush(bool flush) { m_immediateFlush = flush; }
    bool getJournalingEnabled() const { return m_journalingEnabled; }
    void setJournalingEnabled(bool enabled) { m_journalingEnabled = enabled; }
    // A size or a count of 0 turns the roll-over off.
    long getMaxFileSize() const { return m_maxFileSize; }
    void setMaxFileSize(long bytes) { m_maxFileSize = bytes; }
    int getMaxRollingFiles() const { return m_maxRollingFiles; }

    int getTraceMode() const;
    void setTraceModeStandard();
    void setTraceModeDiagnostic();

    bool operator==(ZVTraceSetting const& other) const = default;

private:
    bool m_journalingEnabled = false;
    ZVSeverity m_severityFilter = eZVSeverityWarning;
    bool m_immediateFlush = false;
    long m_maxFileSize = kDefaultMaxFileSize;
    int m_maxRollingFiles = kDefaultMaxRollingFiles;
};
