#include "ZVTimeUtil.h"

#include "ZVResultCodes.h"
#include "ZVStringConv.h"

#include <climits>
#include <cstdlib>
#include <ctime>
#include <iterator>

namespace {

constexpr char kODBCFormat[] = "{ts '%Y-%m-%d %H:%M:%S'}";
constexpr char kPlainFormat[] = "%Y-%m-%d %H:%M:%S";

std::wstring localTimeText(long time, char const* format)
{
    std::time_t const when = time;
    std::tm local{};
    char text[60] = "";
    if (::localtime_r(&when, &local) == nullptr || std::strftime(text, sizeof text, format, &local) == 0)
        return {};
    return A2Wstring(text);
}

// The local zone's offset as mktime applies it, with the daylight-saving
// flag of now: what mktime adds when it reads a UTC broken-down time.
long localOffset(std::time_t now, int& daylightSaving)
{
    std::tm local{};
    std::tm utc{};
    ::localtime_r(&now, &local);
    ::gmtime_r(&now, &utc);
    daylightSaving = local.tm_isdst;
    utc.tm_isdst = daylightSaving;
    return static_cast<long>(now - std::mktime(&utc));
}

// One number as "%d" reads it (blanks, a sign, digits), the text moved past
// it; false when there is none or it does not fit an int.
bool readInt(char const*& text, int& value)
{
    char* end = nullptr;
    long const number = std::strtol(text, &end, 10);
    if (end == text || number < INT_MIN || number > INT_MAX)
        return false;
    value = static_cast<int>(number);
    text = end;
    return true;
}

// "%d-%d-%d %d:%d:%d" into the fields as written; text after the seconds is
// left alone. The blank before the hour needs no check of its own: like
// sscanf's, it may be any run of blanks or none, and the number skips them.
bool readStampFields(char const* text, std::tm& stamp)
{
    int* const fields[] = {&stamp.tm_year, &stamp.tm_mon, &stamp.tm_mday, &stamp.tm_hour, &stamp.tm_min, &stamp.tm_sec};
    constexpr char kBefore[] = " -- ::";
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        if (kBefore[i] != ' ') {
            if (*text != kBefore[i])
                return false;
            ++text;
        }
        if (!readInt(text, *fields[i]))
            return false;
    }
    return true;
}

} // namespace

long zvGetTimeStamp(std::wstring* text, long* time, bool odbc)
{
    long const now = static_cast<long>(std::time(nullptr));
    if (text != nullptr)
        *text = localTimeText(now, odbc ? kODBCFormat : kPlainFormat);
    if (time != nullptr)
        *time = now;
    return now;
}

void zvLongTimeToODBCTimeStampStr(long time, std::wstring& out)
{
    out = localTimeText(time, kODBCFormat);
}

void zvLongTimeToTimeStampStr(long time, std::wstring& out)
{
    out = localTimeText(time, kPlainFormat);
}

int convertGMTTimestamp(char const* text, long& out)
{
    if (text == nullptr || *text == '\0') {
        out = 0;
        return eRC_Success;
    }
    int daylightSaving = 0;
    long const offset = localOffset(std::time(nullptr), daylightSaving);
    std::tm stamp{};
    if (!readStampFields(text, stamp))
        return eRC_InvalidArgument;
    if (stamp.tm_year < INT_MIN + 1900 || stamp.tm_mon == INT_MIN)
        return eRC_InvalidArgument;
    stamp.tm_year -= 1900;
    stamp.tm_mon -= 1;
    stamp.tm_isdst = daylightSaving;
    std::time_t const local = std::mktime(&stamp);
    if (local == static_cast<std::time_t>(-1))
        return eRC_InvalidArgument;
    out = static_cast<long>(local) + offset;
    return eRC_Success;
}
