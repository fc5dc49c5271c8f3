#pragma once
// Names from outside (service, server, role...) placed into a URL path
// segment or a form field. Stateless: any thread.
#include <string>

namespace VNT::ClientCommunications {

// Every byte but ASCII letters, digits and "-._~" as "%XX" (upper-case
// hexadecimal), so that no name can end its segment or field or start
// another ("/", "?", "#", "&", "=", "%", blanks, CR LF). Text that is not
// UTF-8 is refused with std::invalid_argument.
std::string percentEncode(std::string const& text);

} // namespace VNT::ClientCommunications
