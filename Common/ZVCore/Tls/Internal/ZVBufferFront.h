#pragma once
// The TLS layer keeps the bytes of each of its buffers at the front.
#include "ZVIOBuffer.h"

// Moves up to size bytes from the front of buffer into out (the rest moves
// to the front) and answers how many.
unsigned long zvTakeFront(ZVIOBuffer& buffer, void* out, unsigned long size);
// Drops count bytes (at most the length) from the front.
void zvDropFront(ZVIOBuffer& buffer, unsigned long count);
// Appends the bytes; 0, or 3 when the buffer cannot grow.
int zvAppend(ZVIOBuffer& buffer, void const* data, unsigned long size);
