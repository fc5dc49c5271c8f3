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

// A reply that does not begin with an HTTP version is no HTTP reply, whatever
// its length: its status and fields would be guesses.
unsigned long ZVHttpHeaderParser::Parse(void const* data, unsigned long size)
{
    unsigned long const result = m_core.Parse(data, size);
    if (result != eRC_Success || m_mode == eRequestHeader)
        return result;
    char const* const version = m_core.GetHttpVersion();
    if (std::strncmp(version, "HTTP/", 5) == 0 && version[5] != '\0')
        return result;
    m_core.Clear();
    return eRC_MalformedResponseHeader;
}

} // namespace VNTZVCore
