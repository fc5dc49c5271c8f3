#pragma once
// The token service's error answer ("error", "error_description",
// "error_uri"), thrown as it was read. what() is the "error" field, empty
// when the answer gave none.
#include "ObjectMapping.h"

#include <stdexcept>
#include <string>

namespace VNT::ClientCommunications {

class OAuth2Exception : public VNT::ObjectMapping::ObjectIf, public std::runtime_error
{
public:
    OAuth2Exception();

    char const* what() const noexcept override;
    void ApplySerializationMap(VNT::ObjectMapping::MapperIf& mapper) override;
    void clear() override;

    std::string error;
    std::string error_description;
    std::string error_uri;
};

} // namespace VNT::ClientCommunications
