#pragma once
// The two directives of a discovery answer's Cache-Control field that set
// how long the answer is fresh and how long it may then stand in stale.
// Stateless: any thread.
#include <optional>
#include <string>

namespace VNT::ClientCommunications {

struct CacheLifetime
{
    long long maxAge = 0;               // seconds
    long long staleWhileRevalidate = 0; // seconds
};

// Blanks are ignored; a value counts its leading decimal digits (none
// reads as 0, too many saturate). Empty unless both "max-age" and
// "stale-while-revalidate" are present with a non-empty value.
std::optional<CacheLifetime> parseCacheControl(std::string const& field);

} // namespace VNT::ClientCommunications
