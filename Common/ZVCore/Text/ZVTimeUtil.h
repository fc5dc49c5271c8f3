#pragma once
// Time stamps as text, and UTC time stamps read back. Re-entrant (the
// local time zone is the process's).
#include <string>

// The current time; *text (when given) gets it as local time,
// "{ts '%Y-%m-%d %H:%M:%S'}" with odbc or "%Y-%m-%d %H:%M:%S" without;
// *time (when given) and the result are the time itself.
long zvGetTimeStamp(std::wstring* text, long* time, bool odbc);
// The given time as local time in those two forms.
void zvLongTimeToODBCTimeStampStr(long time, std::wstring& out);
void zvLongTimeToTimeStampStr(long time, std::wstring& out);

// "%d-%d-%d %d:%d:%d" (year, month, day, hour, minute, second) read as UTC.
// A null or empty text gives 0 with out = 0; 5 when six numbers cannot be
// read, one does not fit an int, or the calendar cannot convert them. Off
// by the daylight-saving shift when called while the local zone changes it.
int convertGMTTimestamp(char const* text, long& out);
