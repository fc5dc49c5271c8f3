#pragma once
// Bearer tokens for the request clients. No implementation ships with the
// applications: a caller that needs tokens brings its own provider.
#include <string>

namespace VNT::SecurityFramework {

class ITokenProvider
{
public:
    virtual ~ITokenProvider() = default;
    // True, with the token, when one is cached under the key.
    virtual bool TryGetCachedToken(std::string const& key, std::string& token) = 0;
    // An empty token clears the key.
    virtual void SetCachedToken(std::string const& key, std::string const& token) = 0;
    // A new token for the scope (empty: no scope); may throw a standard
    // exception.
    virtual std::string GetNewToken(std::string const& scope) = 0;
};

} // namespace VNT::SecurityFramework
