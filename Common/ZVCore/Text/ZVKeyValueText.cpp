/*
 * Splits text into lines, and each line at its first "=" into a trimmed key and value stored in a
 * map, so that a later duplicate key overwrites an earlier one. zvReadKeyValueFile reads through
 * zvReadSmallFile and parses only text it read completely.
 */
#include "ZVKeyValueText.h"

#include "ZVSmallFile.h"
#include "ZVStringConv.h"

namespace {

constexpr std::string_view kLineBreaks = "\n\r";

std::string_view trimmed(std::string_view text)
{
    auto const first = text.find_first_not_of(kZVTrimSet);
    if (first == std::string_view::npos)
        return {};
    auto const last = text.find_last_not_of(kZVTrimSet);
    return text.substr(first, last - first + 1);
}

void addLine(std::string_view line, ZVKeyValueMap& values)
{
    auto const equals = line.find('=');
    if (equals == std::string_view::npos)
        return;
    // Example: " a = b=c " gives key "a" and value "b=c"; "=x" gives the empty key with value "x".
    values[std::string(trimmed(line.substr(0, equals)))] = std::string(trimmed(line.substr(equals + 1)));
}

} // namespace

void zvParseKeyValueText(std::string_view text, ZVKeyValueMap& values)
{
    // Skipping whole runs of "\n" and "\r" keeps blank lines and "\r\n" pairs away from addLine.
    std::size_t pos = text.find_first_not_of(kLineBreaks);
    while (pos != std::string_view::npos) {
        std::size_t const end = text.find_first_of(kLineBreaks, pos);
        addLine(text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos), values);
        pos = end == std::string_view::npos ? end : text.find_first_not_of(kLineBreaks, end);
    }
}

bool zvReadKeyValueFile(std::string const& path, ZVKeyValueMap& values, struct stat* info)
{
    std::string text;
    if (zvReadSmallFile(path, kZVSmallFileLimit, ZVFileLinks::kFollow, text, info) != ZVSmallFileRead::kRead)
        return false;
    zvParseKeyValueText(text, values);
    return true;
}

bool zvKeyValueRoundTrips(std::string const& key, std::string const& value)
{
    // Only the key must be free of "=" because the parser splits at the first one; an "=" inside
    // the value survives.
    return key.find_first_of("=\n\r") == std::string::npos && value.find_first_of(kLineBreaks) == std::string::npos;
}
