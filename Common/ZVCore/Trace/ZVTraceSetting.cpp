/*
 * Stores the trace configuration and sorts its fields into the three modes.
 */
#include "ZVTraceSetting.h"

ZVTraceSetting::ZVTraceSetting(ZVSeverity severityFilter, bool immediateFlush)
    : m_severityFilter(severityFilter), m_immediateFlush(immediateFlush)
{
}

int ZVTraceSetting::getTraceMode() const
{
    // Immediate flushing always gives mode 3. With journaling off, filter 4 and flushing on, the
    // result is 3, not 1.
    if (m_immediateFlush)
        return 3;
    if (!m_journalingEnabled && m_severityFilter == eZVSeverityWarning)
        return 1;
    if (m_journalingEnabled && m_severityFilter == eZVSeverityTrace)
        return 2;
    return 3;
}

void ZVTraceSetting::setTraceModeStandard()
{
    // Sets all three fields that getTraceMode reads, so it returns 1 afterwards. File size and
    // rolling count stay unchanged.
    m_journalingEnabled = false;
    m_immediateFlush = false;
    m_severityFilter = eZVSeverityWarning;
}

void ZVTraceSetting::setTraceModeDiagnostic()
{
    // After this call getTraceMode returns 2.
    m_journalingEnabled = true;
    m_immediateFlush = false;
    m_severityFilter = eZVSeverityTrace;
}
