#include "ScopedNewHeader.h"

#include <utility>

namespace VNT::ClientCommunications {

ScopedNewHeader::ScopedNewHeader(std::shared_ptr<IServiceRequest> request, std::string name, std::string const& value)
    : m_name(std::move(name))
{
    if (!request || !request->getHeader(m_name).empty())
        return;
    request->addHeader(m_name, value);
    m_request = std::move(request);
}

// noexcept: a removal that throws ends the program rather than leave the
// field for the next attempt.
ScopedNewHeader::~ScopedNewHeader()
{
    if (m_request)
        m_request->removeHeader(m_name);
}

} // namespace VNT::ClientCommunications
