#pragma once
// The common base of the client library's interfaces: they are held and
// destroyed through shared pointers to the interface.

namespace VNT::ClientCommunications {

class Interface
{
public:
    virtual ~Interface() = default;
};

} // namespace VNT::ClientCommunications
