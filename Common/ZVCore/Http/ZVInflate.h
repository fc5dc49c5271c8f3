#pragma once
// Inflation of "zvdeflate" (and "deflate") bodies: zlib streams only.
// Output is appended after the buffer's current length. A hostile stream
// cannot cost memory without bound: one stream inflates to at most
// kZVInflateMaxBodyBytes, and one ContinueInflate call to at most
// kZVInflateMaxPieceBytes; beyond either the call fails with 1, having
// appended no byte past the limit.
// Results: 0; 1 zlib failure, incomplete stream, bytes after the stream's
// end, or a limit passed (the stream is then ended and the object
// inactive); 3 the buffer cannot grow (stream ended likewise); 7 not
// active. One thread.
#include "ZVIOBuffer.h"

#include <memory>

inline constexpr unsigned long kZVInflateMaxBodyBytes = 64UL * 1024 * 1024;
inline constexpr unsigned long kZVInflateMaxPieceBytes = 16UL * 1024 * 1024;

class ZVInflate_Impl;

class ZVInflate
{
public:
    ZVInflate();
    ~ZVInflate();
    ZVInflate(ZVInflate const&) = delete;
    ZVInflate& operator=(ZVInflate const&) = delete;

    // Always 0; an active stream is ended first.
    int InitializeInflate();
    // Inflates the next piece of the stream (sync flush).
    int ContinueInflate(void const* data, unsigned long length, ZVIOBuffer& out);
    // Ends the stream: 0 when it was complete, 1 when not; inactive after.
    int FinishInflate();
    // One-shot over a whole stream, bounded by the body limit alone.
    int Inflate(void const* data, unsigned long length, ZVIOBuffer& out);

private:
    std::unique_ptr<ZVInflate_Impl> m_impl;
};
