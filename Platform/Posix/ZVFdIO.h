#pragma once
// Whole transfers on a blocking descriptor: a signal (EINTR) or a short
// read or write only means going on. The descriptor belongs to the caller.
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

// Writes all of data, going on after a signal or a short write; false
// (errno set) when the descriptor takes no more.
bool zvWriteAll(int fd, void const* data, std::size_t length);
bool zvWriteAll(int fd, std::string_view data);

enum class ZVReadEnd
{
    kFilled,      // the buffer is full
    kEndOfStream, // the stream ended first; count tells how much came
    kFailed,      // read(2) failed (errno set); count tells how much came
    kSignalled,   // zvReadAllUnlessSignalled and zvReadAllBy only: a signal came first; count tells how much came
    kTimedOut,    // zvReadAllBy only: the deadline passed first; count tells how much came
};

struct ZVReadResult
{
    ZVReadEnd end;
    std::size_t count;
};

// Reads until the buffer is full, the stream ends or a read fails.
ZVReadResult zvReadAll(int fd, void* buffer, std::size_t length);

// zvReadAll's loop with a step before each read(2): a step that gives a
// read end stops the loop there, with what came so far. An empty step
// reads straight on.
using ZVBeforeRead = std::function<std::optional<ZVReadEnd>(int fd)>;
ZVReadResult zvReadAllChecked(int fd, void* buffer, std::size_t length, ZVBeforeRead const& beforeRead);

// Reads to the end of the stream, appending to bytes (a std::string or a
// byte vector); false when a read fails or more than limit bytes come (the
// rest is not read).
template <typename Bytes>
bool zvReadToEnd(int fd, std::size_t limit, Bytes& bytes)
{
    // A page at a time: what is read this way is small (settings, a
    // scheduler's answer, a helper's input), and every further page of the
    // stack that a larger piece would touch costs a short-lived process a
    // fault of its own.
    char chunk[4096];
    for (std::size_t total = 0;;) {
        ZVReadResult const piece = zvReadAll(fd, chunk, sizeof chunk);
        total += piece.count;
        if (piece.end == ZVReadEnd::kFailed || total > limit)
            return false;
        bytes.insert(bytes.end(), chunk, chunk + piece.count);
        if (piece.end == ZVReadEnd::kEndOfStream)
            return true;
    }
}
