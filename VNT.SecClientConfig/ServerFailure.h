#pragma once
// Failures of a command's server work told in words: which server, what
// went wrong and what the administrator can do about it. RunSecClientConfig
// writes a ToolFailure as one "ERROR: " line; every other exception keeps
// "Caught exception: " and its own text.
#include <exception>
#include <stdexcept>
#include <string>

namespace SecClientConfig {

class ToolFailure : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The words for a failure of the service named by server ("at <url>", or
// where the configuration names it); an empty text when the failure is
// none the administrator can act on beyond its own message.
std::string ServerFailureText(std::exception const& failure, std::string const& server);

// Runs work; a time-out, a failed connection, a certificate that changed
// after it was shown and a redirect become a ToolFailure.
template <typename Work>
void AgainstServer(std::string const& server, Work&& work)
{
    try {
        work();
    } catch (ToolFailure const&) {
        throw;
    } catch (std::exception const& failure) {
        std::string const text = ServerFailureText(failure, server);
        if (text.empty())
            throw;
        throw ToolFailure(text);
    }
}

// The commands that work through the enrolled configuration need what
// configure-bootstrap-url wrote; a ToolFailure that says so when it is
// missing, or when it names an http URL (which would carry a credential in
// clear).
void RequireBootstrapConfiguration(std::string const& securityRoot, std::string const& commonConfigFilePath);

// How a configured server is named in the words above.
std::string ConfiguredServer(std::string const& securityRoot);

} // namespace SecClientConfig
