#include "ZVHttpHeaderParser.h"

#include "ZVResultCodes.h"
#include "ZVWireText.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>
#include <string_view>

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t';
}

bool isBlank(char c)
{
    return isSpace(c) || c == '\r' || c == '\n';
}

bool atLineEnd(char const* at, char const* end)
{
    return end - at >= 2 && at[0] == '\r' && at[1] == '\n';
}

// A line end followed by SP or TAB continues the line it ends.
bool atFold(char const* at, char const* end)
{
    return atLineEnd(at, end) && end - at >= 3 && isSpace(at[2]);
}

// Where the spaces from at end; null when the data runs out first.
char* skipSpaces(char* at, char const* end)
{
    while (at < end && isSpace(*at))
        ++at;
    return at < end ? at : nullptr;
}

// Where a token from at ends (at its SP, CR or LF); null when the data
// runs out first.
char* tokenEnd(char* at, char const* end)
{
    while (at < end && *at != ' ' && *at != '\r' && *at != '\n')
        ++at;
    return at < end ? at : nullptr;
}

// The next line end that is not a fold; null when there is none.
char* logicalLineEnd(char* at, char const* end)
{
    for (; at < end; ++at)
        if (atLineEnd(at, end) && !atFold(at, end))
            return at;
    return nullptr;
}

// Cuts SP, TAB, CR and LF from the end of [begin, end) and terminates it.
void terminateTrimmed(char* begin, char* end)
{
    while (end > begin && isBlank(end[-1]))
        --end;
    *end = '\0';
}

// Joins the lines of a trimmed, terminated value in place: every line break
// with the blanks around it becomes one space.
void joinFolds(char* value)
{
    char* out = value;
    for (char const* in = value; *in != '\0';) {
        if (in[0] == '\r' && in[1] == '\n') {
            while (out > value && isSpace(out[-1]))
                --out;
            *out++ = ' ';
            for (in += 2; isSpace(*in); ++in) {
            }
        } else {
            *out++ = *in++;
        }
    }
    *out = '\0';
}

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && zvSameFieldName(text.substr(0, prefix.size()), prefix);
}

// The status code as C's atoi reads it, but never past the line and never
// overflowing: text that is no number, or one too large, gives 0.
long statusCodeAt(char const* at, char const* lineEnd)
{
    long code = 0;
    auto const [last, error] = std::from_chars(at, lineEnd, code);
    return error == std::errc() && last != at ? code : 0;
}

} // namespace

ZVHttpHeaderParser::ZVHttpHeaderParser(Mode mode, Folds folds) : m_mode(mode), m_folds(folds) {}

ZVHttpHeaderParser::~ZVHttpHeaderParser()
{
    Clear();
}

void ZVHttpHeaderParser::Clear()
{
    m_fields.clear();
    m_copy.reset();
    m_start = m_end = m_cursor = nullptr;
    m_command = m_url = m_version = nullptr;
    m_statusCode = 0;
    m_lengthsDisagree = false;
}

unsigned long ZVHttpHeaderParser::malformed() const
{
    return m_mode == eRequestHeader ? eRC_MalformedRequestHeader : eRC_MalformedResponseHeader;
}

unsigned long ZVHttpHeaderParser::Parse(void const* data, unsigned long length)
{
    Clear();
    // Only the first 64 KiB can hold a header we take, so no more is copied.
    std::size_t const kept = data == nullptr ? 0 : std::min<std::size_t>(length, kZVMaxHttpHeaderBytes);
    m_copy.reset(new (std::nothrow) char[kept + 1]);
    if (!m_copy)
        return m_lastError = eRC_OutOfMemory;
    std::memcpy(m_copy.get(), data, kept);
    m_copy[kept] = '\0';
    m_start = m_cursor = m_copy.get();
    m_end = m_start + kept;
    bool const firstLine = m_mode == eRequestHeader ? parseRequestLine() : parseStatusLine();
    if (firstLine && parseFields())
        return m_lastError = eRC_Success;
    Clear();
    return m_lastError = malformed();
}

// METHOD SP URL SP VERSION [spaces] CRLF
bool ZVHttpHeaderParser::parseRequestLine()
{
    char* const command = std::find_if_not(m_cursor, m_end, isBlank);
    char* const commandEnd = tokenEnd(command, m_end);
    if (commandEnd == nullptr || *commandEnd != ' ')
        return false;
    char* const urlToken = skipSpaces(commandEnd, m_end);
    char* const urlEnd = urlToken == nullptr ? nullptr : tokenEnd(urlToken, m_end);
    if (urlEnd == nullptr || *urlEnd != ' ')
        return false;
    char* const version = skipSpaces(urlEnd, m_end);
    char* const versionEnd = version == nullptr ? nullptr : tokenEnd(version, m_end);
    char* const lineEnd = versionEnd == nullptr ? nullptr : skipSpaces(versionEnd, m_end);
    if (lineEnd == nullptr || !atLineEnd(lineEnd, m_end))
        return false;
    *commandEnd = *urlEnd = *versionEnd = '\0';
    m_command = command;
    m_url = takeUrl(urlToken);
    m_version = version;
    m_cursor = lineEnd + 2;
    return true;
}

// An absolute URL is reduced to its path: a server is asked only for that.
char* ZVHttpHeaderParser::takeUrl(char* token)
{
    std::string_view const text(token);
    std::size_t const schemeLength = startsWithNoCase(text, "http://") ? 7 : startsWithNoCase(text, "https://") ? 8 : 0;
    if (schemeLength == 0)
        return token;
    std::size_t const path = text.find('/', schemeLength);
    return token + (path == std::string_view::npos ? text.size() : path);
}

// VERSION SP code reason CRLF; the reason is passed over.
bool ZVHttpHeaderParser::parseStatusLine()
{
    char* const version = std::find_if_not(m_cursor, m_end, isBlank);
    char* const versionEnd = tokenEnd(version, m_end);
    char* const code = versionEnd == nullptr ? nullptr : skipSpaces(versionEnd, m_end);
    char* const lineEnd =
        code == nullptr ? nullptr : std::search(code, m_end, kZVHttpLineEnd.begin(), kZVHttpLineEnd.end());
    if (lineEnd == nullptr || lineEnd == m_end)
        return false;
    m_statusCode = statusCodeAt(code, lineEnd);
    *versionEnd = '\0';
    m_version = version;
    m_cursor = lineEnd + 2;
    return true;
}

bool ZVHttpHeaderParser::parseFields()
{
    for (;;) {
        char* const line = skipSpaces(m_cursor, m_end);
        if (line == nullptr)
            return false;
        if (atLineEnd(line, m_end)) {
            m_cursor = line + 2;
            return true;
        }
        m_cursor = line;
        if (!parseField())
            return false;
    }
}

// name ":" [spaces] value, the value running over folded lines.
bool ZVHttpHeaderParser::parseField()
{
    char* const name = m_cursor;
    char* colon = name;
    for (; colon < m_end && *colon != ':'; ++colon)
        if (atLineEnd(colon, m_end) && !atFold(colon, m_end))
            return false;
    char* const value = colon < m_end ? skipSpaces(colon + 1, m_end) : nullptr;
    char* const lineEnd = value == nullptr ? nullptr : logicalLineEnd(value, m_end);
    if (lineEnd == nullptr)
        return false;
    terminateTrimmed(name, colon);
    terminateTrimmed(value, lineEnd);
    if (m_folds == Folds::kOneSpace)
        joinFolds(value);
    addField(name, value);
    m_cursor = lineEnd + 2;
    return true;
}

// The first copy of a name wins; copies of Content-Length must agree, or a
// body's end would depend on which copy a reader trusts.
void ZVHttpHeaderParser::addField(char const* name, char const* value)
{
    auto const [at, added] = m_fields.emplace(name, value);
    if (!added && zvSameFieldName(name, "Content-Length") && std::strcmp(at->second, value) != 0)
        m_lengthsDisagree = true;
}

char const* ZVHttpHeaderParser::GetFieldValue(char const* name) const
{
    auto const at = name == nullptr ? m_fields.end() : m_fields.find(name);
    return at == m_fields.end() ? nullptr : at->second;
}

unsigned long ZVHttpHeaderParser::GetHeaderLength() const
{
    return static_cast<unsigned long>(m_cursor - m_start);
}

void ZVHttpHeaderParser::GetAllHeaderFields(std::function<void(char const*, char const*)> fn) const
{
    for (auto const& [name, value] : m_fields)
        fn(name, value);
}

bool ZVHttpHeaderParser::ClosesConnection() const
{
    char const* const connection = GetFieldValue("Connection");
    if (connection != nullptr)
        return zvSameFieldName(connection, "close");
    return m_version != nullptr && zvSameFieldName(m_version, "HTTP/1.0");
}

unsigned long ZVHttpHeaderParser::GetContentLength(std::optional<std::uint64_t>& length) const
{
    length.reset();
    char const* const text = GetFieldValue("Content-Length");
    if (text == nullptr)
        return eRC_Success;
    std::uint64_t value = 0;
    if (m_lengthsDisagree || !zvReadDecimalLength(text, UINT64_MAX, value))
        return malformed();
    length = value;
    return eRC_Success;
}
