/*
 * Builds the refusal message around the escaped address and throws it for any 3xx answer.
 */
#include "RedirectRefused.h"

#include "OutsideText.h"

namespace VNT::ClientCommunications {

RedirectRefused::RedirectRefused(std::string const& location)
    : std::runtime_error("the server redirected the request to " + VNT::LibraryLogger::EscapedOutsideText(location) +
                         ", which is not followed")
{
}

void RefuseRedirect(IServiceResponse& response)
{
    int const status = response.getHttpStatus();
    // Only 300 to 399 are refused: a 302 throws, while 200 or 404 return.
    if (status < 300 || status > 399)
        return;
    std::string const location = response.hasHeaderField("Location") ? response.getHeaderField("Location") : "";
    // A missing or empty Location still throws, naming the status instead, e.g. "no address
    // (status 301)".
    throw RedirectRefused(location.empty() ? "no address (status " + std::to_string(status) + ")" : location);
}

} // namespace VNT::ClientCommunications
