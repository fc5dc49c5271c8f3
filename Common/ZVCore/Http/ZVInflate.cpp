#include "ZVInflate.h"

#include "Internal/ZVZlibOutput.h"
#include "ZVResultCodes.h"

#include <algorithm>
#include <zlib.h>

namespace {

// A whole body's output space at the start, as a multiple of its compressed
// length (text and markup shrink about this much): the body limit bounds it,
// space past the end is given back once, and a body that inflates further
// grows from there.
constexpr unsigned long kWholeBodyRatio = 8;

bool isFailure(int zlibResult)
{
    return zlibResult == Z_NEED_DICT || zlibResult == Z_STREAM_ERROR || zlibResult == Z_DATA_ERROR ||
           zlibResult == Z_MEM_ERROR;
}

} // namespace

class ZVInflate_Impl
{
public:
    ~ZVInflate_Impl() { end(); }

    void initialize()
    {
        end();
        m_active = true;
        m_ended = false;
        m_inflated = 0;
        // A failed set-up leaves no state, which the first inflate reports.
        inflateInit(&m_stream);
    }

    // At most limit bytes of output for this call (and the body's rest);
    // step is the output space of the first zlib call.
    int run(void const* data, unsigned long length, ZVIOBuffer& out, unsigned long limit, unsigned long step)
    {
        if (!m_active)
            return eRC_NotInitialized;
        if (length > kZVZlibMaxRun)
            return failed(eRC_Fail);
        limit = std::min(limit, kZVInflateMaxBodyBytes - m_inflated);
        m_stream.next_in = static_cast<Bytef*>(const_cast<void*>(data));
        m_stream.avail_in = static_cast<uInt>(length);
        unsigned long room = limit;
        int zlibResult = Z_OK;
        int const result = zvRunZlibIntoBuffer(
            m_stream, out, step, room, [](z_stream& stream) { return inflate(&stream, Z_SYNC_FLUSH); }, zlibResult);
        m_inflated += limit - room;
        if (result != eRC_Success)
            return failed(result);
        // Input left while zlib had room to spare: bytes after the stream's end.
        if ((room == 0 && producesMore(zlibResult)) || isFailure(zlibResult) || m_stream.avail_in != 0)
            return failed(eRC_Fail);
        m_ended = zlibResult == Z_STREAM_END;
        return eRC_Success;
    }

    // Whether the stream has output beyond what the buffer took: a byte
    // of scratch space asks zlib, so the buffer never grows past the limit.
    bool producesMore(int& zlibResult)
    {
        Bytef probe = 0;
        m_stream.next_out = &probe;
        m_stream.avail_out = 1;
        zlibResult = inflate(&m_stream, Z_SYNC_FLUSH);
        return m_stream.avail_out == 0;
    }

    int finish()
    {
        if (!m_active)
            return eRC_NotInitialized;
        bool const complete = m_ended;
        end();
        return complete ? eRC_Success : eRC_Fail;
    }

private:
    void end()
    {
        if (m_active)
            inflateEnd(&m_stream);
        m_stream = z_stream{};
        m_active = false;
    }

    int failed(int result)
    {
        end();
        return result;
    }

    bool m_active = false;
    z_stream m_stream{};
    bool m_ended = false;
    unsigned long m_inflated = 0;
};

ZVInflate::ZVInflate() : m_impl(std::make_unique<ZVInflate_Impl>()) {}

ZVInflate::~ZVInflate() = default;

int ZVInflate::InitializeInflate()
{
    m_impl->initialize();
    return eRC_Success;
}

int ZVInflate::ContinueInflate(void const* data, unsigned long length, ZVIOBuffer& out)
{
    return m_impl->run(data, length, out, kZVInflateMaxPieceBytes, zvZlibStep(length, 2, 1));
}

int ZVInflate::FinishInflate()
{
    return m_impl->finish();
}

int ZVInflate::Inflate(void const* data, unsigned long length, ZVIOBuffer& out)
{
    m_impl->initialize();
    int const result = m_impl->run(data, length, out, kZVInflateMaxBodyBytes, zvZlibStep(length, kWholeBodyRatio, 1));
    return result != eRC_Success ? result : m_impl->finish();
}
