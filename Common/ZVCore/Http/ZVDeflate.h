#pragma once
// Compression of request bodies for the "zvdeflate" content coding: a plain
// zlib stream (a gzip stream on request). Output is appended after the
// buffer's current length. Results: 0; 1 zlib failed (the stream is then
// ended and the object inactive; bytes already appended stay); 3 the
// buffer cannot grow (stream ended likewise); 7 not active (not
// initialised, or its stream already finished or failed). One thread.
#include "ZVIOBuffer.h"

#include <memory>

class ZVDeflate_Impl;

class ZVDeflate
{
public:
    enum ZVDEFLATE_FORMAT
    {
        ZVDEFLATE_ZLIB = 0,
        ZVDEFLATE_GZIP = 1
    };

    ZVDeflate();
    ~ZVDeflate();
    ZVDeflate(ZVDeflate const&) = delete;
    ZVDeflate& operator=(ZVDeflate const&) = delete;

    // Always 0; an active stream is ended first. level as zlib's (-1 default).
    int InitializeDeflate(ZVDEFLATE_FORMAT format, int level);
    // zlib may keep the bytes and append nothing yet.
    int ContinueDeflate(void const* data, unsigned long length, ZVIOBufferIf& out);
    // Appends the rest of the stream; inactive afterwards in every case.
    int FinishDeflate(ZVIOBufferIf& out);
    // One-shot: the whole stream for the bytes; 0 or 1 (3 as above).
    int Deflate(void const* data, unsigned long length, ZVIOBufferIf& out, ZVDEFLATE_FORMAT format, int level);

private:
    std::unique_ptr<ZVDeflate_Impl> m_impl;
};
