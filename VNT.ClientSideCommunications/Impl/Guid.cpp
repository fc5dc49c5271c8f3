/*
 * Draws a random UUID with libuuid and returns its lower-case text.
 */
#include "Guid.h"

#include <uuid/uuid.h>

namespace VNT::Guid {

std::string generate()
{
    uuid_t value;
    uuid_generate_random(value);
    // 36 characters plus the terminating NUL.
    char text[37] = {};
    uuid_unparse_lower(value, text);
    return text;
}

} // namespace VNT::Guid
