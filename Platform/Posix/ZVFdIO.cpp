/*
 * Moves whole buffers through read(2) and write(2), looping past signals and short transfers. The
 * string_view writer and zvReadAll only forward to the two loops, zvReadAll with an empty
 * before-read step.
 */
#include "ZVFdIO.h"

#include <cerrno>
#include <unistd.h>

bool zvWriteAll(int fd, void const* data, std::size_t length)
{
    auto const* next = static_cast<char const*>(data);
    while (length > 0) {
        ssize_t const written = ::write(fd, next, length);
        if (written < 0 && errno == EINTR)
            continue;
        // A return of 0 also ends the loop as a failure, so a descriptor that takes nothing cannot
        // make it spin.
        if (written <= 0)
            return false;
        next += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

bool zvWriteAll(int fd, std::string_view data)
{
    return zvWriteAll(fd, data.data(), data.size());
}

ZVReadResult zvReadAll(int fd, void* buffer, std::size_t length)
{
    return zvReadAllChecked(fd, buffer, length, nullptr);
}

ZVReadResult zvReadAllChecked(int fd, void* buffer, std::size_t length, ZVBeforeRead const& beforeRead)
{
    auto* const start = static_cast<char*>(buffer);
    std::size_t count = 0;
    while (count < length) {
        // The step runs before every read, retries after EINTR included, so it can stop a read
        // that a signal broke off.
        if (std::optional<ZVReadEnd> const stop = beforeRead ? beforeRead(fd) : std::nullopt)
            return {*stop, count};
        ssize_t const got = ::read(fd, start + count, length - count);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return {ZVReadEnd::kFailed, count};
        if (got == 0)
            return {ZVReadEnd::kEndOfStream, count};
        count += static_cast<std::size_t>(got);
    }
    return {ZVReadEnd::kFilled, count};
}
