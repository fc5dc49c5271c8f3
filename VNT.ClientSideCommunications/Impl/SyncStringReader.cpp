/*
 * Serves a body from an owned copy of a text through a cursor that read advances and reset
 * rewinds; the size is the text's whole length.
 */
#include "SyncStringReader.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace VNT::ClientCommunications {

SyncStringReader::SyncStringReader(std::string text) : m_text(std::move(text)) {}

std::shared_ptr<ISyncReader> SyncStringReader::Create(std::string const& text)
{
    return std::make_shared<SyncStringReader>(text);
}

void SyncStringReader::reset()
{
    m_position = 0;
}

bool SyncStringReader::sizeIsKnown()
{
    return true;
}

unsigned long SyncStringReader::size()
{
    return m_text.size();
}

unsigned long SyncStringReader::read(unsigned char* buffer, unsigned long length)
{
    // Gives what remains when that is less than was asked: with 10 bytes, the cursor at 8 and a
    // length of 5, it gives 2. At the end it gives 0.
    unsigned long const count = std::min<unsigned long>(length, m_text.size() - m_position);
    std::memcpy(buffer, m_text.data() + m_position, count);
    m_position += count;
    return count;
}

} // namespace VNT::ClientCommunications
