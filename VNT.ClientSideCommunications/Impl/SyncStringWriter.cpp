/*
 * Collects a body into the caller's string: start empties it, each write appends the raw bytes,
 * and end does nothing.
 */
#include "SyncStringWriter.h"

namespace VNT::ClientCommunications {

SyncStringWriter::SyncStringWriter(std::string& target) : m_target(target) {}

void SyncStringWriter::start()
{
    m_target.clear();
}

void SyncStringWriter::write(unsigned char const* data, unsigned long length)
{
    m_target.append(reinterpret_cast<char const*>(data), length);
}

void SyncStringWriter::end() {}

} // namespace VNT::ClientCommunications
