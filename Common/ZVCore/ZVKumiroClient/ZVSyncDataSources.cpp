/*
 * Implements the three body adapters: a reader that hands out a caller's bytes in pieces and can
 * rewind, a writer that fills a buffer up to a cap, and a writer that streams into a pending file
 * replacement. The client calls StartData, then WriteData for each piece, then EndData. Each
 * writer's StartData drops what an earlier round left, so a restarted answer replaces the first
 * one.
 */
#include "ZVSyncDataSources.h"

#include <algorithm>
#include <cstring>
#include <string_view>

ZVSyncMemoryReader::ZVSyncMemoryReader(unsigned char const*& data, unsigned long length)
    : m_data(data), m_length(length)
{
}

bool ZVSyncMemoryReader::hasData() const
{
    return m_length != 0;
}

unsigned long ZVSyncMemoryReader::ResetDataReader()
{
    m_position = 0;
    return m_length;
}

// length is both in and out. With 10 bytes and position 6, a request for 8 copies 4 and leaves
// position at 10; the next call gives false and 0.
bool ZVSyncMemoryReader::ReadData(unsigned char* buffer, unsigned long& length)
{
    if (m_position >= m_length) {
        length = 0;
        return false;
    }
    length = std::min(length, m_length - m_position);
    std::memcpy(buffer, m_data + m_position, length);
    m_position += length;
    return true;
}

ZVSyncMemoryWriter::ZVSyncMemoryWriter(ZVIOBuffer& buffer, unsigned long maxBytes)
    : m_buffer(buffer), m_maxBytes(maxBytes)
{
}

void ZVSyncMemoryWriter::StartData()
{
    m_buffer.SetLength(0);
    m_overflowed = false;
}

void ZVSyncMemoryWriter::WriteData(unsigned char const* data, unsigned long length)
{
    unsigned long const old = m_buffer.length();
    // The test is written as length > max - old so that old + length cannot wrap. Once the answer
    // is cut off, later pieces are dropped until StartData.
    if (m_overflowed || length > m_maxBytes - old || m_buffer.SetLength(old + length) != 0) {
        m_overflowed = true;
        return;
    }
    std::memcpy(m_buffer.data() + old, data, length);
}

// The answer goes to disk as it comes, so that a download of any size
// needs no memory for it.
ZVSyncFileWriter::ZVSyncFileWriter(std::string const& path) : m_file(path) {}

void ZVSyncFileWriter::StartData()
{
    m_ended = false;
    m_failed = !m_file.Begin(0644);
}

void ZVSyncFileWriter::WriteData(unsigned char const* data, unsigned long length)
{
    if (m_failed)
        return;
    m_failed = !m_file.Append(std::string_view(reinterpret_cast<char const*>(data), length));
    if (m_failed)
        m_file.Discard();
}

void ZVSyncFileWriter::EndData()
{
    m_ended = true;
}

bool ZVSyncFileWriter::Commit()
{
    return m_ended && !m_failed && m_file.Commit();
}
