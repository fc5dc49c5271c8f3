#include "Internal/ZVZlibOutput.h"

#include "ZVResultCodes.h"

#include <algorithm>

int zvRunZlibIntoBuffer(z_stream& stream, ZVIOBufferIf& out, unsigned long step, unsigned long& room,
                        std::function<int(z_stream&)> const& call, int& zlibResult)
{
    unsigned long const start = out.length();
    for (;;) {
        unsigned long const space = std::min(step, room);
        unsigned long const length = out.length();
        if (out.SetLength(length + space) != eRC_Success)
            return eRC_OutOfMemory;
        stream.next_out = out.data() + length;
        stream.avail_out = static_cast<uInt>(space);
        zlibResult = call(stream);
        unsigned long const produced = space - stream.avail_out;
        // Lowering the length keeps the bytes zlib wrote, even if it moves them.
        if (out.SetLength(length + produced) != eRC_Success)
            return eRC_OutOfMemory;
        room -= produced;
        if (stream.avail_out != 0 || room == 0)
            return eRC_Success;
        // Each step at least what this call has made so far: a buffer that
        // must move is moved a few times, not once per step.
        step = std::min(std::max(step, out.length() - start), kZVZlibMaxRun);
    }
}

unsigned long zvZlibStep(unsigned long length, unsigned long numerator, unsigned long denominator)
{
    unsigned long const scaled = std::min(length, kZVZlibMaxRun) * numerator / denominator;
    return std::clamp(scaled, 1UL, kZVZlibMaxRun);
}
