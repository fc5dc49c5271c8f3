#pragma once
#include <cstdint>

// A record's severity, 0 the most verbose. A record is written when its
// severity is at least the facility's filter. Any 32-bit value is allowed
// (ZVSeverity(8)); the names below are the ones code usually picks. Severity
// is its own type so that streaming a plain int into a record writes the
// number instead of changing the severity.
enum ZVSeverity : std::int32_t
{
    eZVSeverityTrace = 0,
    eZVSeverityDetail = 1,
    eZVSeverityInfo = 2,
    eZVSeverityNotice = 3,
    eZVSeverityWarning = 4,
    eZVSeverityAlert = 5,
    eZVSeverityError = 6, // caught exceptions
    eZVSeverityFatal = 7,
};

// How a scope tracer shows the return value it reads through its pointer.
enum FuncRetType : int
{
    eFuncRetBoolAlpha = 0,   // bool as "true"/"false"
    eFuncRetBoolNumber = 1,  // bool as 1/0
    eFuncRetSuccessFail = 2, // one byte: "'Success'" when not 0, else "'Fail'"
    eFuncRetLong = 3,
    eFuncRetResultCode = 4, // unsigned long in decimal
    eFuncRetULongHex = 5,   // unsigned long in lower-case hexadecimal, no prefix
    eFuncRetFloat = 6,
    eFuncRetDouble = 7,
    eFuncRetVoid = 8, // no value shown
    eFuncRetInt = 9,
    eFuncRetSignedInt = 10, // also an int
    eFuncRetUInt = 11,
};
