/*
 * Reads an HTTP/1.x response from a connection's bytes into a ZVCFHTTPMessage. Bytes gather in
 * message.header until the empty line that ends a header arrives. The header is then parsed into
 * its status line and fields, interim 1xx answers are dropped through forgetAnswer, and the bytes
 * after the final header go to the body. The body is cut at its Content-Length or, without one,
 * capped in total. Any failure sets message.bad, after which zvAppendResponseBytes refuses all
 * further bytes.
 */
#include "Internal/ZVCFHTTPMessage.h"

#include <algorithm>
#include <cstdint>

namespace {

// Where the header's empty line ends (CRLF or bare LF line ends), searching
// from a little before the bytes just added; npos when not there yet.
std::size_t headerEnd(std::string_view header, std::size_t searchFrom)
{
    // Each search starts at a line end, and the header ends where the next line is empty: for
    // "HTTP/1.1 200 OK\r\n\r\n" the '\n' at 16 is followed by "\r\n", so the header ends at 19.
    for (std::size_t at = header.find('\n', searchFrom); at != std::string_view::npos; at = header.find('\n', at + 1)) {
        std::string_view const rest = header.substr(at + 1);
        if (rest.starts_with("\n"))
            return at + 2;
        if (rest.starts_with("\r\n"))
            return at + 3;
    }
    return std::string_view::npos;
}

std::string_view trimmed(std::string_view text)
{
    std::size_t const first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return std::string_view();
    // Strips spaces and tabs from both ends; an all-blank value gives the empty view.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// "HTTP/d.d ddd[ reason]".
bool readStatusLine(std::string_view line, ZVCFHTTPMessage& message)
{
    // Fixed positions: "HTTP/1.1 404 Not Found" gives version "HTTP/1.1" and status 404; "HTTP/2
    // 200" fails for lack of the dot, and "HTTP/1.1 2000" for lack of a blank after three digits.
    bool const shaped = line.size() >= 12 && line.starts_with("HTTP/") && isDigit(line[5]) && line[6] == '.' &&
                        isDigit(line[7]) && line[8] == ' ' && isDigit(line[9]) && isDigit(line[10]) &&
                        isDigit(line[11]) && (line.size() == 12 || line[12] == ' ');
    if (!shaped)
        return false;
    message.version = std::string(line.substr(0, 8));
    message.statusCode = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
    return true;
}

// "name: value"; folded lines and stray carriage returns are refused.
bool readField(std::string_view line, ZVCFHTTPMessage& message)
{
    std::size_t const colon = line.find(':');
    // A continuation line starts with a blank, which is no token character, so folded lines fail
    // here, as does a line without a colon or with an empty name.
    if (colon == std::string_view::npos || !zvIsHTTPToken(line.substr(0, colon)))
        return false;
    std::string_view const value = trimmed(line.substr(colon + 1));
    // readHeader has already removed the CR of the line end, so any CR left lies inside the value.
    if (value.find_first_of(std::string_view("\r\0", 2)) != std::string_view::npos)
        return false;
    message.fields.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    return true;
}

// A decimal Content-Length within the body cap; every copy of the field
// must agree.
bool readContentLength(ZVCFHTTPMessage& message)
{
    // Relies on bodyLength being -1 while no length has been read, as forgetAnswer leaves it.
    // Copies "10" and "10" agree; "10" and "12" make the header bad.
    for (auto const& [name, value] : message.fields) {
        if (!zvSameFieldName(name, "Content-Length"))
            continue;
        std::uint64_t length = 0;
        if (!zvReadDecimalLength(value, kZVHTTPMaxBodyBytes, length))
            return false;
        if (message.bodyLength >= 0 && static_cast<std::uint64_t>(message.bodyLength) != length)
            return false;
        message.bodyLength = static_cast<CFIndex>(length);
    }
    return true;
}

// A status line first, then fields up to the empty line.
bool readHeader(std::string_view header, ZVCFHTTPMessage& message)
{
    bool first = true;
    for (std::size_t start = 0; start < header.size();) {
        // The header passed in ends with its empty line, so a line end is always found before the
        // loop breaks at that line.
        std::size_t const end = header.find('\n', start);
        std::string_view line = header.substr(start, end - start);
        start = end + 1;
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (line.empty())
            break;
        if (!(first ? readStatusLine(line, message) : readField(line, message)))
            return false;
        first = false;
    }
    // If first is still set, the header had no status line.
    if (first)
        return false;
    // A Transfer-Encoding of any kind fails, since its body would need decoding that is not done
    // here.
    if (message.find("Transfer-Encoding") < message.fields.size() || !readContentLength(message))
        return false;
    // These statuses carry no body whatever Content-Length says, so the message is whole at the
    // end of its header.
    bool const noBody = message.statusCode < 200 || message.statusCode == 204 || message.statusCode == 304;
    if (noBody)
        message.bodyLength = 0;
    return true;
}

bool appendBody(ZVCFHTTPMessage& message, std::string_view bytes)
{
    if (message.bodyLength >= 0) {
        // body never exceeds bodyLength, so room cannot wrap, and bytes beyond it are dropped:
        // with a length of 5, 3 bytes held and 4 arriving, 2 are kept.
        std::size_t const room = static_cast<std::size_t>(message.bodyLength) - message.body.size();
        message.body.append(bytes.substr(0, std::min(room, bytes.size())));
        return true;
    }
    // Without a length the body runs to the end of the connection, bounded only by the body cap;
    // going over it makes the message bad.
    if (message.body.size() + bytes.size() > static_cast<std::size_t>(kZVHTTPMaxBodyBytes))
        return false;
    message.body.append(bytes);
    return true;
}

// What readNextHeader found: not yet a whole header, a header that breaks the rules or the size
// cap, a 1xx answer to skip, or the answer itself.
enum class HeaderRead
{
    incomplete,
    bad,
    interim,
    final
};

// Reads the header at the front of text once its empty line has come;
// end is then where it ends.
HeaderRead readNextHeader(std::string_view text, std::size_t searchFrom, ZVCFHTTPMessage& message, std::size_t& end)
{
    end = headerEnd(text, searchFrom);
    if (end == std::string_view::npos)
        return text.size() <= static_cast<std::size_t>(kZVHTTPMaxHeaderBytes) ? HeaderRead::incomplete
                                                                              : HeaderRead::bad;
    if (end > static_cast<std::size_t>(kZVHTTPMaxHeaderBytes) || !readHeader(text.substr(0, end), message))
        return HeaderRead::bad;
    return message.statusCode / 100 == 1 ? HeaderRead::interim : HeaderRead::final;
}

void forgetAnswer(ZVCFHTTPMessage& message)
{
    // Clears what an interim header set so that the next header is read afresh; appendToHeader
    // removes the interim header's bytes.
    message.version.clear();
    message.statusCode = 0;
    message.fields.clear();
    message.bodyLength = -1;
}

// An interim (1xx) answer only announces the final one: it is dropped and
// the header after it read in its place.
bool appendToHeader(ZVCFHTTPMessage& message, std::string_view bytes)
{
    // Taken before appending: starting two bytes before the new ones finds an empty line split
    // across calls, as when "...\r\n\r" is followed by a lone "\n".
    std::size_t const searchFrom = message.header.size() >= 2 ? message.header.size() - 2 : 0;
    message.header.append(bytes);
    std::string_view const text(message.header);
    std::size_t start = 0;
    std::size_t end = 0;
    HeaderRead read = readNextHeader(text, searchFrom, message, end);
    // Each later header lies after the earlier ones and is searched from its own start. For
    // "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n\r\n" the first read ends at 25, start
    // becomes 25, and the 200 header is read from there.
    for (; read == HeaderRead::interim; read = readNextHeader(text.substr(start), 0, message, end)) {
        forgetAnswer(message);
        start += end;
    }
    // Dropping the interim bytes makes end, which counts from start, an offset into message.header
    // again.
    message.header.erase(0, start);
    // An incomplete header keeps its bytes for the next call and is not an error.
    if (read != HeaderRead::final)
        return read == HeaderRead::incomplete;
    // Bytes after the header are the first bytes of the body.
    std::string const rest = message.header.substr(end);
    message.header.resize(end);
    message.headerComplete = true;
    return appendBody(message, rest);
}

} // namespace

bool zvAppendResponseBytes(ZVCFHTTPMessage& message, std::string_view bytes)
{
    // bad is sticky: once it is set, bytes are ignored and every later call answers false.
    if (!message.bad)
        message.bad = !(message.headerComplete ? appendBody(message, bytes) : appendToHeader(message, bytes));
    return !message.bad;
}
