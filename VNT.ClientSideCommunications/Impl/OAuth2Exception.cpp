/*
 * Maps the token service's error fields onto the exception and clears them again; what() returns
 * the "error" field rather than the fixed text handed to the runtime_error base.
 */
#include "OAuth2Exception.h"

namespace VNT::ClientCommunications {

OAuth2Exception::OAuth2Exception() : std::runtime_error("OAuth2 exception") {}

char const* OAuth2Exception::what() const noexcept
{
    return error.c_str();
}

void OAuth2Exception::ApplySerializationMap(VNT::ObjectMapping::MapperIf& mapper)
{
    mapper.Map("error", error, nullptr);
    mapper.Map("error_description", error_description, nullptr);
    mapper.Map("error_uri", error_uri, nullptr);
}

void OAuth2Exception::clear()
{
    error.clear();
    error_description.clear();
    error_uri.clear();
}

} // namespace VNT::ClientCommunications
