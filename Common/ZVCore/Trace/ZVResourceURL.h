#pragma once
// Joining and splitting resource URLs. Re-entrant; both trace their result.
#include <string>

// base, "/", first part (without a leading "/"), "/", second part (without
// a leading "/"), never doubling a "/" at the joints.
std::string make_resource_url(std::string const& base, std::string const& firstPart, std::string const& secondPart);

// Finds path (without regard to case) in the full URL: serverURL is the
// lower-case text before it, resourceId the lower-case text after it
// without a leading "/", up to the next "/". Throws ZVException (severity
// 7): 16 for an empty URL or path, 15 when the URL does not hold the path.
void split_resource_url(std::string const& fullURL, std::string const& path, std::string& serverURL,
                        std::string& resourceId);
