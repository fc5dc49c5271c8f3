#pragma once
// A response body into a caller's string, which must outlive the writer.
#include "ISyncWriter.h"

#include <string>

namespace VNT::ClientCommunications {

class SyncStringWriter : public ISyncWriter
{
public:
    explicit SyncStringWriter(std::string& target);

    // Empties the target.
    void start() override;
    void write(unsigned char const* data, unsigned long length) override;
    void end() override;

private:
    std::string& m_target;
};

} // namespace VNT::ClientCommunications
