// Arbitrary bytes as a server's answers to two pipelined GETs, through an
// I/O object in memory. The first byte picks how the reads cut the bytes
// and whether the server closes after them. Whatever comes, every handler
// hears exactly one outcome, and nothing is read outside its buffer.
#include "HttpEngineDoubles.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Hears an answer whole or streamed, and checks that it hears one outcome.
class Outcome final : public ZVHttpResponseHandlerIf
{
public:
    explicit Outcome(ZVHttpClientConnectionIf& connection) : m_connection(connection) {}
    long StartHandlingChunkedResponse(unsigned long, unsigned long) override
    {
        ended(false);
        m_streaming = true;
        m_connection.ReadyForNextChunk();
        return 0;
    }
    long HandleResponseChunk(unsigned long length, void* data) override
    {
        if (!m_streaming)
            fail("a piece outside a streamed answer");
        touch(data, length);
        m_connection.ReadyForNextChunk();
        return 0;
    }
    long FinishHandlingChunkedResponse() override
    {
        if (!m_streaming)
            fail("an end without a start");
        ended(true);
        return 0;
    }
    long HandleResponse(unsigned long, void* data, unsigned long length) override
    {
        ended(true);
        touch(data, length);
        return 0;
    }
    void FatalError() override { ended(true); }

private:
    static void fail(char const* why)
    {
        std::fprintf(stderr, "%s\n", why);
        std::abort();
    }
    // Reads every byte, so that the sanitizer sees a piece outside its buffer.
    void touch(void const* data, unsigned long length)
    {
        auto const* bytes = static_cast<unsigned char const*>(data);
        for (unsigned long i = 0; i < length; ++i)
            m_checksum += bytes[i];
    }
    void ended(bool final)
    {
        if (m_ended)
            fail("a second outcome for one answer");
        m_ended = final;
    }

    ZVHttpClientConnectionIf& m_connection;
    bool m_streaming = false;
    bool m_ended = false;
    unsigned long m_checksum = 0;
};

class Chain final : public ZVHttpRequestNotifierIf
{
public:
    Chain(ZVHttpClientConnection& http, Outcome& next) : m_http(http), m_next(next) {}
    void ReadyForNextRequest() override
    {
        if (!m_sent)
            m_http.SendRequest("GET", "/2", false, &m_next, nullptr, 0, nullptr, false, false);
        m_sent = true;
    }
    void FatalError() override {}

private:
    ZVHttpClientConnection& m_http;
    Outcome& m_next;
    bool m_sent = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size == 0)
        return 0;
    zvhttptest::MemoryIO io;
    zvhttptest::CountingTerminator terminator;
    ZVHttpClientConnection http;
    Outcome first(http);
    Outcome second(http);
    Chain chain(http, second);
    http.Initialize(&io, &terminator, "fuzz:80", &io, nullptr);
    io.pieces(1 + (data[0] & 0x3f) * 37, ~std::size_t(0));
    if (http.SendRequest("GET", "/1", (data[0] & 0x40) != 0, &first, &chain, 0, nullptr, false, false) != 0)
        std::abort();
    io.answer(std::string(reinterpret_cast<char const*>(data + 1), size - 1));
    if (data[0] & 0x80)
        io.closeAfterAnswer();
    io.pump();
    http.Terminate();
    return 0;
}
