#pragma once
// A request body over its own copy of a text.
#include "ISyncReader.h"

#include <memory>
#include <string>

namespace VNT::ClientCommunications {

class SyncStringReader : public ISyncReader
{
public:
    explicit SyncStringReader(std::string text);
    static std::shared_ptr<ISyncReader> Create(std::string const& text);

    void reset() override;
    // Always true.
    bool sizeIsKnown() override;
    unsigned long size() override;
    unsigned long read(unsigned char* buffer, unsigned long length) override;

private:
    std::string m_text;
    unsigned long m_position = 0;
};

} // namespace VNT::ClientCommunications
