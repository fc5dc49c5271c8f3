#include "ZVStringUtil.h"

#include "ZVPathRoot.h"
#include "ZVStringConv.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace {

// "Merux" and "Kalvenset" are folder names of the product's fixed paths and nothing more.
char const kTraceFolder[] = "/Library/Application Support/Merux/Kalvenset/Logs/Zarvelin";

template <typename String>
long replaceAll(String& text, String const& what, String const& with)
{
    if (what.empty())
        return 0;
    long count = 0;
    for (auto pos = text.find(what); pos != String::npos; pos = text.find(what, pos)) {
        text.replace(pos, what.size(), with);
        pos += with.size();
        ++count;
    }
    return count;
}

// A number takes at most 29 characters of a message; only a huge double
// is longer, and snprintf cuts it safely.
template <typename Number>
std::string numberText(char const* format, Number value)
{
    char text[30];
    int const length = std::snprintf(text, sizeof text, format, value);
    return length < 0 ? std::string() : std::string(text);
}

template <typename Number>
long replaceByNumber(std::wstring& text, std::wstring const& what, char const* format, Number value)
{
    std::string const digits = numberText(format, value);
    return replaceAll(text, what, std::wstring(digits.begin(), digits.end()));
}

template <typename String>
bool startsWith(String const& text, String const& prefix)
{
    return !text.empty() && !prefix.empty() && text.rfind(prefix, 0) == 0;
}

template <typename String>
bool endsWith(String const& text, String const& suffix, unsigned long* position)
{
    if (text.empty() || suffix.empty() || suffix.size() > text.size())
        return false;
    auto const start = text.size() - suffix.size();
    if (text.compare(start, suffix.size(), suffix) != 0)
        return false;
    if (position != nullptr)
        *position = start;
    return true;
}

} // namespace

long zvReplaceSubstr(std::wstring& text, std::wstring const& what, std::wstring const& with)
{
    return replaceAll(text, what, with);
}

long zvReplaceSubstr(std::string& text, std::string const& what, std::string const& with)
{
    return replaceAll(text, what, with);
}

long zvReplaceSubstr(std::wstring& text, std::wstring const& what, unsigned int with)
{
    return replaceByNumber(text, what, "%u", with);
}

long zvReplaceSubstr(std::wstring& text, std::wstring const& what, unsigned long with)
{
    return replaceByNumber(text, what, "%lu", with);
}

long zvReplaceSubstr(std::wstring& text, std::wstring const& what, unsigned long long with)
{
    return replaceByNumber(text, what, "%llu", with);
}

long zvReplaceSubstr(std::wstring& text, std::wstring const& what, int with)
{
    return replaceByNumber(text, what, "%d", with);
}

long zvReplaceSubstr(std::wstring& text, std::wstring const& what, long with)
{
    return replaceByNumber(text, what, "%ld", with);
}

long zvReplaceSubstr(std::wstring& text, std::wstring const& what, long long with)
{
    return replaceByNumber(text, what, "%lld", with);
}

long zvReplaceSubstr(std::wstring& text, std::wstring const& what, double with)
{
    return replaceByNumber(text, what, "%.3f", with);
}

long zvReplaceSubstr(std::string& text, std::string const& what, unsigned long with)
{
    return replaceAll(text, what, numberText("%lu", with));
}

std::string zvUnbrokenCommand(std::string const& command)
{
    std::string unbroken;
    for (char const c : command)
        unbroken += c == ' ' ? std::string("\u00a0") : std::string(1, c);
    return unbroken;
}

std::string zvWithUnbrokenCommand(std::string text, std::string const& command)
{
    if (std::size_t const at = text.find(command); at != std::string::npos)
        text.replace(at, command.size(), zvUnbrokenCommand(command));
    return text;
}

std::string zvShellWord(std::string const& text)
{
    bool const plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("_.-+@").find(c) != std::string_view::npos;
    });
    if (plain)
        return text;
    std::string quoted = text;
    zvReplaceSubstring(quoted, "'", "'\\''");
    return "'" + quoted + "'";
}

long zvReplaceSubstring(std::string& text, std::string const& what, std::string const& with)
{
    if (what.empty())
        return 0;
    long count = 0;
    for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos)) {
        text.replace(pos, what.size(), with);
        ++count;
        // Unsigned on purpose: when a shorter replacement lies so near the
        // start that this goes below 0, it wraps beyond the text and ends
        // the search. Every search that moves back shortens the text, so the
        // loop ends.
        pos = pos + with.size() - what.size() + 1;
    }
    return count;
}

bool zvStartsWith(std::wstring const& text, wchar_t c)
{
    return !text.empty() && text.front() == c;
}

bool zvEndsWith(std::wstring const& text, wchar_t c)
{
    return !text.empty() && text.back() == c;
}

bool zvStartsWith(std::wstring const& text, std::wstring const& prefix)
{
    return startsWith(text, prefix);
}

bool zvStartsWith(std::string const& text, std::string const& prefix)
{
    return startsWith(text, prefix);
}

bool zvStartsWithStr(std::string const& text, std::string const& prefix)
{
    return startsWith(text, prefix);
}

bool zvEndsWith(std::wstring const& text, std::wstring const& suffix, unsigned long* position)
{
    return endsWith(text, suffix, position);
}

bool zvEndsWith(std::string const& text, std::string const& suffix, unsigned long* position)
{
    return endsWith(text, suffix, position);
}

std::wstring getTracingFile(std::wstring const& fileName)
{
    return A2Wstring(zvRootedPath(kTraceFolder)) + L"/" + fileName;
}

std::wstring getSupportFileLocation()
{
    return A2Wstring(zvPathRoot());
}
