/*
 * Maps time points as UTC text through the mapper's string Map. MapObject formats the current
 * value, hands that text to the mapper, and parses the text back only when it comes back
 * different. scanTimeText, driven by TimeTextScanner, checks the text's shape and collects its
 * fields. parseTimeText then checks that those fields name a real date and time and builds a
 * microsecond time point. Every rejection goes through throwUnrecognized, so all of them carry the
 * same message.
 */
#include "TimePointMapping.h"

#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <string_view>

namespace VNT::ObjectMapping {

namespace {

using namespace std::chrono;

// Six digits because TimePoint counts microseconds; both formatting and parsing use this width.
constexpr size_t kMicrosecondDigits = 6;

// fraction is a view into the text being scanned, so it is valid only while that string lives.
struct TimeFields
{
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    std::string_view fraction;
};

// Reads from the front of a view; each successful call advances past what it matched.
class TimeTextScanner
{
public:
    explicit TimeTextScanner(std::string_view text) : m_rest(text) {}

    // Stops after most digits even when more follow. For example, "123:" read with (1, 2) gives 12
    // and leaves "3:", which then fails the following ":" check.
    bool Digits(size_t fewest, size_t most, int& out)
    {
        size_t count = 0;
        out = 0;
        while (count < most && count < m_rest.size() && std::isdigit(static_cast<unsigned char>(m_rest[count]))) {
            out = out * 10 + (m_rest[count] - '0');
            ++count;
        }
        m_rest.remove_prefix(count);
        return count >= fewest;
    }

    // Unbounded, unlike Digits: used only for the fraction, which may have any number of digits.
    std::string_view DigitRun()
    {
        size_t count = 0;
        while (count < m_rest.size() && std::isdigit(static_cast<unsigned char>(m_rest[count]))) {
            ++count;
        }
        const std::string_view run = m_rest.substr(0, count);
        m_rest.remove_prefix(count);
        return run;
    }

    bool OneOf(std::string_view accepted)
    {
        if (m_rest.empty() || accepted.find(m_rest.front()) == std::string_view::npos) {
            return false;
        }
        m_rest.remove_prefix(1);
        return true;
    }

    bool AtEnd() const { return m_rest.empty(); }

private:
    std::string_view m_rest;
};

// The accepted shape, matched as a whole: date [Tt| ] time [.digits] [Zz].
bool scanTimeText(std::string_view text, TimeFields& fields)
{
    TimeTextScanner scan(text);
    if (!(scan.Digits(4, 4, fields.year) && scan.OneOf("-") && scan.Digits(1, 2, fields.month) && scan.OneOf("-") &&
          scan.Digits(1, 2, fields.day) && scan.OneOf("Tt| ") && scan.Digits(1, 2, fields.hour) && scan.OneOf(":") &&
          scan.Digits(1, 2, fields.minute) && scan.OneOf(":") && scan.Digits(1, 2, fields.second))) {
        return false;
    }
    if (scan.OneOf(".")) {
        fields.fraction = scan.DigitRun();
        if (fields.fraction.empty()) {
            return false;
        }
    }
    // The trailing Z or z is required, and nothing may follow it. For example, "2024-2-9 7:05:09Z"
    // passes with no fraction.
    return scan.OneOf("Zz") && scan.AtEnd();
}

// Only the first six digits count, however many follow: a long fraction is
// still a fraction of the second, never a reason to drop it.
microseconds fractionToMicroseconds(std::string_view digits)
{
    // The digits are padded or cut to six. For example, "5" gives 500000 µs, and "1234567" gives
    // 123456 µs.
    long long value = 0;
    for (size_t i = 0; i < kMicrosecondDigits; ++i) {
        value = value * 10 + (i < digits.size() ? digits[i] - '0' : 0);
    }
    return microseconds(value);
}

[[noreturn]] void throwUnrecognized(const std::string& text, const char* name)
{
    std::string message = "Unrecognized datetime format '" + text + "'";
    if (name) {
        message += std::string(" (tag: '") + name + "')";
    }
    throw std::runtime_error(message);
}

std::string formatTimeText(TimePoint value)
{
    // floor rather than a cast, so a time before the epoch still gets a fraction in [0, 999999].
    // For example, 1 µs before the epoch becomes 23:59:59.999999 of the previous day.
    const auto wholeSeconds = floor<seconds>(value);
    const auto days = floor<std::chrono::days>(wholeSeconds);
    const year_month_day date(days);
    const hh_mm_ss<seconds> time(wholeSeconds - days);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%06lldZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()), static_cast<long long>((value - wholeSeconds).count()));
    return text;
}

TimePoint parseTimeText(const std::string& text, const char* name)
{
    TimeFields fields;
    if (!scanTimeText(text, fields)) {
        throwUnrecognized(text, name);
    }
    // A field out of range is refused rather than carried into the next minute, day or month.
    const year_month_day date{year(fields.year), month(static_cast<unsigned>(fields.month)),
                              day(static_cast<unsigned>(fields.day))};
    // date.ok() rejects days such as 30 February or month 13; a second of 60 is refused as well.
    if (!date.ok() || fields.hour > 23 || fields.minute > 59 || fields.second > 59) {
        throwUnrecognized(text, name);
    }
    return TimePoint(sys_days(date) + hours(fields.hour) + minutes(fields.minute) + seconds(fields.second)) +
           fractionToMicroseconds(fields.fraction);
}

} // namespace

// A writer hands the text back unchanged, so nothing is parsed. A reader that leaves the text as
// it was also changes nothing, which also avoids a parse.
void MapObject(MapperIf& mapper, const char* name, TimePoint& value, bool* present)
{
    const bool wasPresent = !present || *present;
    // An absent value has no text to offer, so it starts as empty; any text a reader then supplies
    // differs from it and is parsed.
    const std::string before = wasPresent ? formatTimeText(value) : std::string();
    std::string text = before;
    mapper.Map(name, text, present);
    if (!present || *present) {
        // Writing always comes back unchanged; reading the text of the current value changes nothing.
        if (text != before) {
            value = parseTimeText(text, name);
        }
    } else if (wasPresent) {
        // Only a value that was present is reset to the epoch; one that was already absent stays
        // as it is.
        value = TimePoint();
    }
}

} // namespace VNT::ObjectMapping
