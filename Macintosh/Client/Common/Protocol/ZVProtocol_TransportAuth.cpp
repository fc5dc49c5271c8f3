#include "ZVProtocol_Transport.h"

#include "ZVProtocolKeys.h"
#include "ZVProtocol_Encrypt.h"

#include <charconv>
#include <ctime>
#include <strings.h>

namespace {

char const* const kMonthAbbreviation[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::size_t kMaxDateBytes = 255;

int monthIndex(char const* name)
{
    for (int month = 0; month < 12; ++month)
        if (::strcasecmp(name, kMonthAbbreviation[month]) == 0)
            return month;
    return 0;
}

bool isBlank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Reads "Thu, 01 Jan 2026 00:00:00" field by field: a name or a number
// after any blanks, a separator right where it stands. A number is 1 up
// to its width of digits, without a sign.
class ZVDateScan
{
public:
    explicit ZVDateScan(char const* text) : m_at(text) {}

    // 1 to 3 characters up to the next blank.
    bool name(char (&out)[4])
    {
        skipBlanks();
        std::size_t length = 0;
        while (length < 3 && m_at[length] != '\0' && !isBlank(m_at[length])) {
            out[length] = m_at[length];
            ++length;
        }
        out[length] = '\0';
        m_at += length;
        return length > 0;
    }

    bool number(std::size_t width, unsigned& value)
    {
        skipBlanks();
        std::size_t digits = 0;
        while (digits < width && m_at[digits] >= '0' && m_at[digits] <= '9')
            ++digits;
        auto const [end, error] = std::from_chars(m_at, m_at + digits, value);
        m_at = end;
        return error == std::errc();
    }

    bool separator(char expected)
    {
        if (*m_at != expected)
            return false;
        ++m_at;
        return true;
    }

private:
    void skipBlanks()
    {
        while (isBlank(*m_at))
            ++m_at;
    }

    char const* m_at;
};

// The fields of an HTTP date as the service writes it; false when one is
// missing or out of range.
bool readDate(char const* text, std::tm& date)
{
    char dayName[4] = {};
    char monthName[4] = {};
    unsigned day = 0, year = 0, hours = 0, minutes = 0, seconds = 0;
    ZVDateScan scan(text);
    if (!scan.name(dayName) || !scan.separator(',') || !scan.number(2, day) || !scan.name(monthName) ||
        !scan.number(4, year) || !scan.number(2, hours) || !scan.separator(':') || !scan.number(2, minutes) ||
        !scan.separator(':') || !scan.number(2, seconds))
        return false;
    if (day < 1 || day > 31 || year < 1970 || hours > 23 || minutes > 59 || seconds > 60)
        return false;
    date = std::tm{};
    date.tm_mday = static_cast<int>(day);
    date.tm_mon = monthIndex(monthName);
    date.tm_year = static_cast<int>(year) - 1900;
    date.tm_hour = static_cast<int>(hours);
    date.tm_min = static_cast<int>(minutes);
    date.tm_sec = static_cast<int>(seconds);
    return true;
}

} // namespace

// The token changes only with its clear text, that is once a second or
// when the offset changes: a job that sends a request for every buffer
// enciphers once a second, not once a request. Its keys are the service's
// own, never the protocol keys every user may read.
std::string ZVProtocol_Transport::GetAuthorizationString()
{
    struct Made
    {
        std::string clear;
        std::string token;
    };
    thread_local Made last;
    ZVProtocolKeySettings const& keys = zvSharedEngineKeys();
    if (!keys.complete())
        return std::string();
    long const tokenTime = static_cast<long>(std::time(nullptr)) + kTimeDelta.load(std::memory_order_relaxed);
    std::string clear = std::to_string(tokenTime) + ":3:" + keys.systemPassPhrase;
    if (clear != last.clear || last.token.empty()) {
        last.token = ZVProtocol_Encrypt::EncryptString(clear, keys.parameterKey);
        last.clear = std::move(clear);
    }
    return last.token;
}

ZVProtocol_Transport::ServerDate ZVProtocol_Transport::ProcessServerDateDelta(CFStringRef date)
{
    char text[kMaxDateBytes + 1];
    if (date == nullptr || !CFStringGetCString(date, text, sizeof text, CFStringGetSystemEncoding()))
        return ServerDate::kUnreadable;
    return ProcessServerDateDelta(text);
}

ZVProtocol_Transport::ServerDate ZVProtocol_Transport::ProcessServerDateDelta(char const* date)
{
    return ProcessServerDateDelta(date, std::time(nullptr));
}

// An HTTP date is GMT: timegm, not mktime, so that the offset holds only
// the clocks' difference whatever the local time zone.
ZVProtocol_Transport::ServerDate ZVProtocol_Transport::ProcessServerDateDelta(char const* date, std::time_t now)
{
    std::tm fields{};
    if (date == nullptr || *date == '\0' || !readDate(date, fields))
        return ServerDate::kUnreadable;
    std::time_t const serverTime = ::timegm(&fields);
    if (serverTime == static_cast<std::time_t>(-1))
        return ServerDate::kUnreadable;
    long long const offset = static_cast<long long>(serverTime) - static_cast<long long>(now);
    if (offset > kMaxClockOffset || offset < -kMaxClockOffset)
        return ServerDate::kTooFar;
    kTimeDelta.store(static_cast<long>(offset), std::memory_order_relaxed);
    return ServerDate::kTaken;
}

std::string ZVProtocol_Transport::ClockOffsetRefusal(char const* server)
{
    return std::string(server) + "'s clock is more than " + std::to_string(kMaxClockOffset / 3600) +
           " hours away from this machine's: its time is not taken, so it refuses the request. Set both clocks "
           "right (NTP), then print again.";
}
