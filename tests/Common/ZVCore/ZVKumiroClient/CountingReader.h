#pragma once
// A request body source for the request client tests.
#include "ZVKumiroSyncHttpClientIf.h"

#include <algorithm>
#include <string>
#include <vector>

namespace zvkumiroclienttest {

// Hands out the bytes in the sizes of the buffer the client offers, and
// records those sizes.
class CountingReader final : public ZVSyncDataReaderIf
{
public:
    CountingReader(unsigned long size, bool announced) : m_bytes(size, 'b'), m_announced(announced) {}

    bool hasData() const override { return !m_bytes.empty(); }
    unsigned long ResetDataReader() override
    {
        m_at = 0;
        pieces.clear();
        return m_announced ? m_bytes.size() : 0;
    }
    bool ReadData(unsigned char* buffer, unsigned long& length) override
    {
        if (m_at == m_bytes.size())
            return false;
        length = std::min<unsigned long>(length, m_bytes.size() - m_at);
        std::copy_n(m_bytes.data() + m_at, length, buffer);
        m_at += length;
        pieces.push_back(length);
        return true;
    }

    std::vector<unsigned long> pieces;

private:
    std::string m_bytes;
    bool m_announced;
    std::size_t m_at = 0;
};

} // namespace zvkumiroclienttest
