/*
 * Hides a zlib deflate stream behind ZVDeflate, which forwards to ZVDeflate_Impl. initialize ends
 * any earlier stream and starts a zlib or gzip one. run feeds input and appends output through
 * zvRunZlibIntoBuffer. Any failure in run ends the stream, so later calls report it inactive.
 */
#include "ZVDeflate.h"

#include "Internal/ZVZlibOutput.h"
#include "ZVResultCodes.h"

#include <climits>
#include <zlib.h>

namespace {

// First output step when finishing, since there is no input length to size it by.
constexpr unsigned long kFinishStep = 4096;
// 15 window bits plus 16, zlib's request for a gzip header and trailer.
constexpr int kGzipWindowBits = 31;
constexpr int kGzipMemoryLevel = 9;

} // namespace

class ZVDeflate_Impl
{
public:
    ~ZVDeflate_Impl() { end(); }

    void initialize(ZVDeflate::ZVDEFLATE_FORMAT format, int level)
    {
        end();
        m_active = true;
        // A failed set-up leaves no state, which the first deflate reports.
        if (format == ZVDeflate::ZVDEFLATE_GZIP)
            deflateInit2(&m_stream, level, Z_DEFLATED, kGzipWindowBits, kGzipMemoryLevel, Z_DEFAULT_STRATEGY);
        else
            deflateInit(&m_stream, level);
    }

    bool active() const { return m_active; }

    int run(void const* data, unsigned long length, ZVIOBufferIf& out, int flush, unsigned long step)
    {
        // avail_in is 32 bits, so longer input fails and ends the stream instead of being cut
        // short.
        if (length > kZVZlibMaxRun)
            return failed(eRC_Fail);
        m_stream.next_in = static_cast<Bytef*>(const_cast<void*>(data));
        m_stream.avail_in = static_cast<uInt>(length);
        // No cap on output here; only the buffer's growth limits it.
        unsigned long room = ULONG_MAX;
        int zlibResult = Z_OK;
        int const result = zvRunZlibIntoBuffer(
            m_stream, out, step, room, [flush](z_stream& stream) { return deflate(&stream, flush); }, zlibResult);
        if (result != eRC_Success)
            return failed(result);
        // Input left while zlib had room to spare means it will never take it.
        if (zlibResult == Z_STREAM_ERROR || m_stream.avail_in != 0)
            return failed(eRC_Fail);
        return eRC_Success;
    }

    void end()
    {
        if (m_active)
            deflateEnd(&m_stream);
        // Zeroed so that the next deflateInit sees null zalloc, zfree and opaque, and uses zlib's
        // default allocators.
        m_stream = z_stream{};
        m_active = false;
    }

private:
    int failed(int result)
    {
        end();
        return result;
    }

    bool m_active = false;
    z_stream m_stream{};
};

ZVDeflate::ZVDeflate() : m_impl(std::make_unique<ZVDeflate_Impl>()) {}

ZVDeflate::~ZVDeflate() = default;

int ZVDeflate::InitializeDeflate(ZVDEFLATE_FORMAT format, int level)
{
    m_impl->initialize(format, level);
    return eRC_Success;
}

int ZVDeflate::ContinueDeflate(void const* data, unsigned long length, ZVIOBufferIf& out)
{
    if (!m_impl->active())
        return eRC_NotInitialized;
    // Output space starts at half the input length, so 10000 bytes in gives a first step of 5000.
    return m_impl->run(data, length, out, Z_NO_FLUSH, zvZlibStep(length, 1, 2));
}

int ZVDeflate::FinishDeflate(ZVIOBufferIf& out)
{
    if (!m_impl->active())
        return eRC_NotInitialized;
    int const result = m_impl->run(nullptr, 0, out, Z_FINISH, kFinishStep);
    m_impl->end();
    return result;
}

int ZVDeflate::Deflate(void const* data, unsigned long length, ZVIOBufferIf& out, ZVDEFLATE_FORMAT format, int level)
{
    // Needs no prior InitializeDeflate: it starts its own stream, replacing any active one, and
    // ends it afterwards.
    m_impl->initialize(format, level);
    int const result = m_impl->run(data, length, out, Z_FINISH, zvZlibStep(length, 1, 2));
    m_impl->end();
    return result;
}
