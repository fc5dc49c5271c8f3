#pragma once
// The output loop both zlib wrappers share: zlib writes into fresh space
// at the end of the buffer, step bytes at first, then as much as the call
// has written so far (the space doubles), until a call leaves some of its
// space free or the room runs out.
#include "ZVIOBuffer.h"

#include <functional>
#include <zlib.h>

// The longest input or step handed to zlib at once (its counters are 32 bits).
inline constexpr unsigned long kZVZlibMaxRun = 1UL << 30;

// 0, or 3 when the buffer cannot be resized (its length then still holds
// the bytes zlib wrote, and may hold unwritten ones after them). room is lowered by what was produced; the loop also
// stops when it reaches 0. zlibResult is the last result of call.
int zvRunZlibIntoBuffer(z_stream& stream, ZVIOBufferIf& out, unsigned long step, unsigned long& room,
                        std::function<int(z_stream&)> const& call, int& zlibResult);

// step for an input length: factor times it, within 1 and kZVZlibMaxRun.
unsigned long zvZlibStep(unsigned long length, unsigned long numerator, unsigned long denominator);
