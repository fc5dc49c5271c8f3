#pragma once
// A family of stored texts by name. Names become parts of paths: an empty
// name, or one holding "/", ".." or NUL, is refused with
// std::runtime_error. Delete and Rename never report a missing entry.
#include "IStorage.h"

#include <memory>
#include <string>

namespace VNT::ClientCommunications {

class INamedStorage
{
public:
    virtual std::unique_ptr<IStorage> Get(std::string const& name) = 0;
    virtual void Delete(std::string const& name) = 0;
    virtual void Rename(std::string const& from, std::string const& to) = 0;
    virtual ~INamedStorage() = default;
};

} // namespace VNT::ClientCommunications
