#pragma once
// Calendar fields (proleptic Gregorian, UTC) of an absolute time, as the
// date description and the property-list <date> text use them.
#include "CFDate.h"

struct ZVCFCivilTime
{
    SInt64 year;
    int month;
    int day;
    int hour;
    int minute;
    int second;
};

// The fields of the whole second at or before the time.
ZVCFCivilTime zvCFCivilFromAbsolute(CFAbsoluteTime at);
// False when a field is out of its range (the day is checked against the
// month's length).
bool zvCFAbsoluteFromCivil(ZVCFCivilTime const& civil, CFAbsoluteTime& at);
