#pragma once
// A request body's source. It is read from its first byte again after each
// reset, since a request may be sent more than once. Used by one call's
// thread at a time.
#include "Interface.h"

namespace VNT::ClientCommunications {

class ISyncReader : public Interface
{
public:
    virtual void reset() = 0;
    virtual bool sizeIsKnown() = 0;
    // Total length in bytes; meaningful only when sizeIsKnown().
    virtual unsigned long size() = 0;
    // Bytes delivered into buffer, 0 at the end.
    virtual unsigned long read(unsigned char* buffer, unsigned long length) = 0;
};

} // namespace VNT::ClientCommunications
