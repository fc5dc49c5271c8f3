#pragma once
// The body sources and sinks of the request clients: a request body read
// from memory, an answer kept in a buffer, an answer that replaces a file.
// One thread at a time.
#include "ZVAtomicFile.h"
#include "ZVIOBuffer.h"
#include "ZVKumiroSyncHttpClientIf.h"

#include <string>

class ZVSyncMemoryReader final : public ZVSyncDataReaderIf
{
public:
    // Reads through the caller's pointer, which must outlive the reader.
    ZVSyncMemoryReader(unsigned char const*& data, unsigned long length);

    bool hasData() const override;
    unsigned long ResetDataReader() override;
    bool ReadData(unsigned char* buffer, unsigned long& length) override;

private:
    unsigned char const*& m_data;
    unsigned long m_length;
    unsigned long m_position = 0;
};

// Keeps at most maxBytes of an answer; a longer one, or one the buffer
// cannot grow for, is cut off and reported by Overflowed, so a server
// cannot make the client hold more than it asked for.
class ZVSyncMemoryWriter final : public ZVSyncDataWriterIf
{
public:
    static constexpr unsigned long kDefaultMaxBytes = 64UL * 1024 * 1024;

    explicit ZVSyncMemoryWriter(ZVIOBuffer& buffer, unsigned long maxBytes = kDefaultMaxBytes);

    void StartData() override;
    void WriteData(unsigned char const* data, unsigned long length) override;
    void EndData() override {}
    bool Overflowed() const { return m_overflowed; }

private:
    ZVIOBuffer& m_buffer;
    unsigned long m_maxBytes;
    bool m_overflowed = false;
};

// Collects an answer for a file and replaces the file only when told the
// answer was good: an error body or a cut answer never overwrites it.
class ZVSyncFileWriter final : public ZVSyncDataWriterIf
{
public:
    explicit ZVSyncFileWriter(std::string const& path);

    void StartData() override;
    void WriteData(unsigned char const* data, unsigned long length) override;
    void EndData() override;
    // Replaces the file, as a whole, by the answer that ended; false (the
    // old file untouched) when none ended or a write failed.
    bool Commit();

private:
    ZVAtomicFileReplacement m_file;
    bool m_ended = false;
    bool m_failed = false;
};
