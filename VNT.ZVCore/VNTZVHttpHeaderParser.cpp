#include "VNTZVHttpHeaderParser.h"

#include "VNTResultCodes.h"

#include <cstring>

namespace VNTZVCore {

ZVHttpHeaderParser::ZVHttpHeaderParser(Mode mode)
    : m_mode(mode),
      m_core(mode == eRequestHeader ? ::ZVHttpHeaderParser::eRequestHeader : ::ZVHttpHeaderParser::eResponseHeader,
             ::ZVHttpHeaderParser::Folds::kOneSpace)
{
}

namespace {

// A line break that is no field line's end would come back as a line of its
// own when the value is written into a request again.
bool holdsStrayLineBreak(::ZVHttpHeaderParser const& parser)
{
    bool found = false;
    parser.GetAllHeaderFields([&found](char const* name, char const* value) {
        found = found || std::strpbrk(name, "\r\n") != nullptr || std::strpbrk(value, "\r\n") != nullptr;
    });
    return found;
}

// A reply that does not begin with an HTTP version is no HTTP reply, whatever
// its length: its status and fields would be guesses.
bool isHttpVersion(char const* version)
{
    return std::strncmp(version, "HTTP/", 5) == 0 && version[5] != '\0';
}

} // namespace

unsigned long ZVHttpHeaderParser::Parse(void const* data, unsigned long size)
{
    unsigned long const result = m_core.Parse(data, size);
    if (result != eRC_Success)
        return result;
    if (!holdsStrayLineBreak(m_core) && (m_mode == eRequestHeader || isHttpVersion(m_core.GetHttpVersion())))
        return result;
    m_core.Clear();
    return m_mode == eRequestHeader ? eRC_MalformedRequestHeader : eRC_MalformedResponseHeader;
}

} // namespace VNTZVCore
