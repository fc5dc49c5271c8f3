/*
 * Binds the answer's four JSON fields to the struct and resets them, expires_in to zero, so one
 * object can be read again.
 */
#include "OAuth2Token.h"

namespace VNT::ClientCommunications {

void OAuth2Token::ApplySerializationMap(VNT::ObjectMapping::MapperIf& mapper)
{
    mapper.Map("token_type", token_type, nullptr);
    mapper.Map("access_token", access_token, nullptr);
    mapper.Map("expires_in", expires_in, nullptr);
    mapper.Map("scope", scope, nullptr);
}

void OAuth2Token::clear()
{
    token_type.clear();
    access_token.clear();
    expires_in = 0;
    scope.clear();
}

} // namespace VNT::ClientCommunications
