#include "ZVStringUtil.h"

#include "ZVPathRoot.h"
#include "ZVStringConv.h"

#include <algorithm>
#include <array>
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

// The characters a word shows as it is: letters, digits and the marks
// that neither split, expand nor redirect it, wherever they stand in it (a
// path's slashes, an option's "="). An address with a colon is quoted, so
// that the colon never stands beside the text's own punctuation.
// A table by byte: a destination's name of a hundred characters is read
// for every held job.
constexpr auto kPassesPlainly = [] {
    std::array<bool, 256> passes{};
    for (std::size_t c = 0; c < passes.size(); ++c)
        passes[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    std::string_view("_.-+@/=").find(static_cast<char>(c)) != std::string_view::npos;
    return passes;
}();

bool passesPlainly(char c)
{
    return kPassesPlainly[static_cast<unsigned char>(c)];
}

// The characters a copy or a wrapping line may change or drop, or a
// reader take for others: the no-break spaces (U+00A0, U+2007, U+202F),
// the soft hyphen (U+00AD), the invisible joiners and marks (U+200B to
// U+200F, U+2060, U+FEFF) and the typographic quotes, which a reader
// takes for the shell's own. The size of the one the text starts with; 0
// for any other.
constexpr std::string_view kUnstableCharacters[] = {
    "\u00a0", "\u00ad", "\u2007", "\u202f", "\u200b", "\u200c", "\u200d", "\u200e", "\u200f", "\u2060", "\ufeff",
    "\u2018", "\u2019", "\u201a", "\u201c", "\u201d", "\u201e", "\u00ab", "\u00bb", "\u2039", "\u203a"};

std::size_t unstableCharacterSize(std::string_view text)
{
    for (std::string_view const unstable : kUnstableCharacters)
        if (text.starts_with(unstable))
            return unstable.size();
    return 0;
}

std::string octalEscapes(std::string_view bytes)
{
    std::string escaped;
    for (unsigned char const byte : bytes) {
        char octal[5];
        std::snprintf(octal, sizeof octal, "\\%03o", byte);
        escaped += octal;
    }
    return escaped;
}

// The word as a shell passes it on, at the end of text: as it is where
// every character passes plainly, else between single quotes, each of its
// own single quotes and unstable characters spelt out.
void appendShellWord(std::string& text, std::string_view word)
{
    if (!word.empty() && std::ranges::all_of(word, passesPlainly)) {
        text += word;
        return;
    }
    text += '\'';
    for (std::size_t at = 0; at < word.size();) {
        if (std::size_t const size = unstableCharacterSize(word.substr(at)); size != 0) {
            text += "'\"$(printf '";
            text += octalEscapes(word.substr(at, size));
            text += "')\"'";
            at += size;
            continue;
        }
        if (word[at] == '\'')
            text += "'\\''";
        else
            text += word[at];
        ++at;
    }
    text += '\'';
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

std::string zvShellWord(std::string_view word)
{
    std::string quoted;
    appendShellWord(quoted, word);
    return quoted;
}

std::string zvShellCommand(std::initializer_list<std::string_view> words)
{
    std::string command;
    zvAppendShellCommand(command, words);
    return command;
}

void zvAppendShellCommand(std::string& text, std::initializer_list<std::string_view> words)
{
    std::size_t size = text.size() + words.size();
    for (std::string_view const word : words)
        size += word.size() + 2;
    text.reserve(size);
    bool first = true;
    for (std::string_view const word : words) {
        if (!first)
            text += ' ';
        appendShellWord(text, word);
        first = false;
    }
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
