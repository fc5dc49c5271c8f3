#pragma once
// A response body's sink: start once, any number of writes, end once. Used
// by one call's thread at a time; data is valid only during write().
#include "Interface.h"

namespace VNT::ClientCommunications {

class ISyncWriter : public Interface
{
public:
    virtual void start() = 0;
    virtual void write(unsigned char const* data, unsigned long length) = 0;
    virtual void end() = 0;
};

} // namespace VNT::ClientCommunications
