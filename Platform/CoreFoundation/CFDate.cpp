/*
 * Converts between CFAbsoluteTime, which counts seconds since 2001-01-01 00:00:00 UTC, and civil
 * UTC dates and times, and builds CFDate objects that each hold one such time. Both directions go
 * through whole days since 1970-01-01 in the proleptic Gregorian calendar, so the date description
 * and the round trip through ZVCFCivilTime agree.
 */
#include "CFDate.h"
#include "Internal/CFCivilTime.h"
#include "Internal/CFObject.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

constexpr SInt64 kSecondsPerDay = 86400;
// Days from 1970-01-01 to 2001-01-01.
constexpr SInt64 kEpochDays2001 = 11323;

// Days since 1970-01-01 of a civil date (the era-based method, exact for
// every proleptic Gregorian date).
SInt64 daysFromCivil(SInt64 year, int month, int day)
{
    // Counting years from March puts the leap day last. Example: 2001-01-01 becomes year 2000,
    // dayOfYear 306 and era 5, and 5 * 146097 + 306 - 719468 = 11323 days, which is
    // kEpochDays2001.
    year -= month <= 2;
    SInt64 const era = (year >= 0 ? year : year - 399) / 400;
    SInt64 const yearOfEra = year - era * 400;
    SInt64 const dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    SInt64 const dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

void civilFromDays(SInt64 days, ZVCFCivilTime& civil)
{
    days += 719468;
    // This is floor division for negative day counts, so days before the start of an era fall in
    // the previous era.
    SInt64 const era = (days >= 0 ? days : days - 146096) / 146097;
    SInt64 const dayOfEra = days - era * 146097;
    SInt64 const yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    SInt64 const dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    SInt64 const monthIndex = (5 * dayOfYear + 2) / 153;
    civil.day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    civil.month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    civil.year = yearOfEra + era * 400 + (civil.month <= 2);
}

int daysInMonth(SInt64 year, int month)
{
    static int const lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool const leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : lengths[month - 1];
}

} // namespace

ZVCFCivilTime zvCFCivilFromAbsolute(CFAbsoluteTime at)
{
    // Clamped far outside any real date so that the integer arithmetic
    // cannot overflow.
    double const clamped = std::fmax(-1e15, std::fmin(1e15, std::isnan(at) ? 0.0 : at));
    // floor rounds toward earlier times, so -0.5 becomes -1, which gives 2000-12-31 23:59:59. NaN
    // is read as 0.
    auto const seconds = static_cast<SInt64>(std::floor(clamped)) + kEpochDays2001 * kSecondsPerDay;
    SInt64 days = seconds / kSecondsPerDay;
    // C++ division rounds toward zero, so a negative remainder is moved into the previous day.
    SInt64 secondOfDay = seconds % kSecondsPerDay;
    if (secondOfDay < 0) {
        secondOfDay += kSecondsPerDay;
        --days;
    }
    ZVCFCivilTime civil{};
    civilFromDays(days, civil);
    civil.hour = static_cast<int>(secondOfDay / 3600);
    civil.minute = static_cast<int>(secondOfDay / 60 % 60);
    civil.second = static_cast<int>(secondOfDay % 60);
    return civil;
}

bool zvCFAbsoluteFromCivil(ZVCFCivilTime const& civil, CFAbsoluteTime& at)
{
    // Only real calendar fields are accepted. A 60th second, February 29 in a non-leap year, or a
    // year beyond 100000 either way gives false and leaves at unchanged.
    if (civil.year < -100000 || civil.year > 100000 || civil.month < 1 || civil.month > 12 || civil.day < 1 ||
        civil.day > daysInMonth(civil.year, civil.month) || civil.hour < 0 || civil.hour > 23 || civil.minute < 0 ||
        civil.minute > 59 || civil.second < 0 || civil.second > 59)
        return false;
    SInt64 const days = daysFromCivil(civil.year, civil.month, civil.day) - kEpochDays2001;
    at = static_cast<double>(days * kSecondsPerDay + civil.hour * 3600 + civil.minute * 60 + civil.second);
    return true;
}

ZVCFDate::ZVCFDate(CFAbsoluteTime at) : ZVCFObject(kType, false, false), time(at) {}

bool ZVCFDate::equals(ZVCFObject const& other) const
{
    return time == static_cast<ZVCFDate const&>(other).time;
}

CFHashCode ZVCFDate::hash() const
{
    // The time is truncated to whole seconds, so equal times always hash alike and times within
    // one second share a hash.
    return static_cast<CFHashCode>(static_cast<SInt64>(time));
}

void ZVCFDate::describe(std::u16string& out, int) const
{
    ZVCFCivilTime const civil = zvCFCivilFromAbsolute(time);
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02d-%02d %02d:%02d:%02d +0000", static_cast<long long>(civil.year),
                  civil.month, civil.day, civil.hour, civil.minute, civil.second);
    zvCFAppendASCII(out, text);
}

CFAbsoluteTime CFAbsoluteTimeGetCurrent()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Shifts Unix seconds to the 2001 reference and adds the nanoseconds as a fraction of a
    // second.
    return static_cast<double>(now.tv_sec) - kCFAbsoluteTimeIntervalSince1970 + now.tv_nsec / 1e9;
}

CFTypeID CFDateGetTypeID()
{
    return kZVCFTypeDate;
}

CFDateRef CFDateCreate(CFAllocatorRef, CFAbsoluteTime at)
{
    return new ZVCFDate(at);
}

CFAbsoluteTime CFDateGetAbsoluteTime(CFDateRef date)
{
    ZVCFDate const* source = zvCFCast<ZVCFDate>(date);
    // A null or non-date object gives 0, which is 2001-01-01.
    return source != nullptr ? source->time : 0;
}
