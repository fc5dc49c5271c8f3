/*
 * Checks how ZVScopedFd owns a descriptor. A move hands the number over and leaves the source at
 * -1, and descriptor 0 is owned and closed like any other. A checked close reports failure and
 * still empties the owner, and release gives the number up without closing it. isOpen asks fcntl
 * for the descriptor's flags, which fails only once the number is not open.
 */
#include "ZVScopedFd.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

bool isOpen(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1;
}

TEST(ScopedFd, MovingHandsOverTheDescriptorWhichIsClosedOnce)
{
    ZVFdPair ends;
    ASSERT_TRUE(zvMakePipe(ends, O_CLOEXEC));
    int const number = ends.first.get();
    {
        ZVScopedFd taken = std::move(ends.first);
        EXPECT_FALSE(ends.first.valid());
        EXPECT_EQ(ends.first.get(), -1);
        EXPECT_EQ(taken.get(), number);
        ZVScopedFd assigned;
        assigned = std::move(taken);
        EXPECT_TRUE(isOpen(number));
    }
    // Only the last owner closes the descriptor, when assigned leaves the block.
    EXPECT_FALSE(isOpen(number));
}

TEST(ScopedFd, DescriptorZeroIsADescriptorLikeAnyOther)
{
    int const savedStdin = ::dup(STDIN_FILENO);
    ASSERT_GE(savedStdin, 0);
    ZVFdPair ends;
    ASSERT_TRUE(zvMakePipe(ends, O_CLOEXEC));
    ASSERT_EQ(::dup2(ends.first.get(), STDIN_FILENO), STDIN_FILENO);
    {
        ZVScopedFd zero(STDIN_FILENO);
        EXPECT_TRUE(zero.valid());
    }
    bool const closed = !isOpen(STDIN_FILENO);
    ::dup2(savedStdin, STDIN_FILENO);
    // dup2 has already copied the saved descriptor back onto 0, so savedStdin is handed to an
    // owner to be closed.
    ZVScopedFd restoreOwner(savedStdin);
    EXPECT_TRUE(closed) << "descriptor 0 was taken for \"none\"";
}

TEST(ScopedFd, CheckedCloseReportsAFailureAndEmptiesTheOwner)
{
    // 100000 is far past any open descriptor, so closing it fails with EBADF.
    ZVScopedFd bogus(100000);
    errno = 0;
    EXPECT_FALSE(bogus.close());
    EXPECT_EQ(errno, EBADF);
    EXPECT_FALSE(bogus.valid());
    EXPECT_TRUE(bogus.close()) << "nothing left to close";
}

TEST(ScopedFd, ReleaseLeavesTheDescriptorOpen)
{
    ZVFdPair ends;
    ASSERT_TRUE(zvMakeSocketPair(ends, AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC));
    int const number = ends.second.release();
    ends.second.reset();
    EXPECT_TRUE(isOpen(number));
    // The released number is owned again so that it is closed when the test ends.
    ZVScopedFd owner(number);
}

} // namespace
