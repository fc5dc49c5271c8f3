/*
 * Joins a base and two parts into one resource URL with single slashes between them. Splits a full
 * URL around a path into a server part and a resource id, throwing ZVException for empty or
 * non-matching input. Each step writes its result as one trace record at the lowest severity.
 */
#include "ZVResourceURL.h"

#include "ZVException.h"
#include "ZVStringConv.h"
#include "ZVTrace.h"

namespace {

constexpr unsigned long kPathNotInURL = 15;
constexpr unsigned long kEmptyArgument = 16;

// The severity stays 0, so the line passes only when the filter is at its lowest.
void trace(std::string const& text)
{
    ZVTrace record(true);
    if (record.isTracing())
        record << A2Wstring(text);
    record.log();
}

void appendPart(std::string& url, std::string const& part)
{
    // Exactly one "/" joins base and part, even when the part is empty: "h", "", "x" gives "h/"
    // and then "h/x".
    if (url.empty() || url.back() != '/')
        url += '/';
    // Only one leading "/" is dropped, so a part "//a" still adds "/a".
    url.append(part, !part.empty() && part.front() == '/' ? 1 : 0);
}

} // namespace

std::string make_resource_url(std::string const& base, std::string const& firstPart, std::string const& secondPart)
{
    std::string url = base;
    appendPart(url, firstPart);
    appendPart(url, secondPart);
    trace("make_resource_url: resource_url=" + url);
    return url;
}

void split_resource_url(std::string const& fullURL, std::string const& path, std::string& serverURL,
                        std::string& resourceId)
{
    trace("split_resource_url: full_url=" + fullURL);
    std::string url = fullURL;
    std::string lowerPath = path;
    // Both are lowered, so the server URL and resource id come back lower case.
    ToLower(url);
    ToLower(lowerPath);
    std::wstring const context = L"split_resource_url";
    if (url.empty())
        ThrowEx2_fn(__FILE__, __LINE__, context, L"full_url_lower is empty", kEmptyArgument, eZVSeverityFatal);
    if (lowerPath.empty())
        ThrowEx2_fn(__FILE__, __LINE__, context, L"path_lower empty", kEmptyArgument, eZVSeverityFatal);
    // The first occurrence of the path wins.
    auto const found = url.find(lowerPath);
    if (found == std::string::npos)
        ThrowEx2Msg2_fn(__FILE__, __LINE__, context, L"full_url '%1' does not contain path '%2'", kPathNotInURL,
                        eZVSeverityFatal, url, lowerPath);
    serverURL = url.substr(0, found);
    std::string rest = url.substr(found + lowerPath.size());
    if (!rest.empty() && rest.front() == '/')
        rest.erase(0, 1);
    // Without a further "/", the whole rest becomes the id.
    resourceId = rest.substr(0, rest.find('/'));
    trace("split_resource_url: server_ulr=" + serverURL + " resource_id=" + resourceId);
}
