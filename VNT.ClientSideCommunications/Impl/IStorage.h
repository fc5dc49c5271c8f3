#pragma once
// One stored text, read and replaced whole. Failures throw
// std::runtime_error.
#include <string>

namespace VNT::ClientCommunications {

class IStorage
{
public:
    virtual std::string Load() = 0;
    virtual void Save(std::string const& content) = 0;
    virtual ~IStorage() = default;
};

} // namespace VNT::ClientCommunications
