#include "VNTUri.h"

#include <algorithm>
#include <stdexcept>

namespace VNTZVCore {

namespace {

using Size = std::string::size_type;
Size const kNone = std::string::npos;
unsigned long const kPortMax = 65535;

// Where the authority starts, after "scheme://". The colon must come
// before any "/" or "?", so a URL inside the path or the query is never
// taken for the scheme (and its host for ours).
Size splitScheme(std::string const& text, std::string& protocol)
{
    Size const colon = text.find(':');
    if (colon == kNone || colon > text.find_first_of("/?") || text.size() - colon < 4 ||
        text.compare(colon, 3, "://") != 0)
        return 0;
    protocol = text.substr(0, colon);
    ToLower(protocol);
    return colon + 3;
}

// Just after the "]" of an IPv6 literal, else the port's ":", else the end.
Size hostEnd(std::string const& text, Size start, Size end)
{
    if (start < end && text[start] == '[') {
        Size const close = text.find(']', start);
        if (close < end)
            return close + 1;
    }
    return std::min(text.find(':', start), end);
}

// An IPv6 literal loses its brackets; its zone delimiter, written "%25"
// inside a URL, becomes the "%" the resolver takes.
std::string bareHost(std::string host)
{
    if (host.size() < 2 || host.front() != '[' || host.back() != ']')
        return host;
    host = host.substr(1, host.size() - 2);
    Size const zone = host.find("%25");
    if (zone != kNone)
        host.erase(zone + 1, 2);
    return host;
}

bool isPort(std::string const& port)
{
    unsigned long value = 0;
    for (char c : port) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned long>(c - '0');
        if (value > kPortMax)
            return false;
    }
    return true;
}

std::string defaultPort(std::string const& protocol)
{
    return protocol == "https" ? "443" : protocol == "http" ? "80" : "";
}

} // namespace

Uri::Uri(std::string const& text)
{
    Size const authority = splitScheme(text, Protocol);
    Size const query = std::min(text.find('?'), text.size());
    Size const path = text.find('/', authority) < query ? text.find('/', authority) : kNone;
    Size const authorityEnd = path != kNone ? path : query;
    if (text.find('@', authority) < authorityEnd)
        throw std::invalid_argument("URI with user information refused");
    Size const hostStop = hostEnd(text, authority, authorityEnd);
    Host = bareHost(text.substr(authority, hostStop - authority));
    if (hostStop < authorityEnd && text[hostStop] != ':')
        throw std::invalid_argument("URI with text between host and port refused");
    if (hostStop < authorityEnd)
        Port = text.substr(hostStop + 1, authorityEnd - hostStop - 1);
    if (!isPort(Port))
        throw std::invalid_argument("URI port is not a number from 0 to 65535");
    if (path != kNone)
        Path = text.substr(path, query - path);
    if (query < text.size())
        QueryString = text.substr(query);
    if (Port.empty())
        Port = defaultPort(Protocol);
}

Uri::operator std::string() const
{
    return Protocol + "://" + Host + ":" + Port + "/" + Path;
}

} // namespace VNTZVCore
