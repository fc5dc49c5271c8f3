/*
 * Tests the socket stream pair against a local listener that runs a scripted list of steps such as
 * accept, read, write and reset. Each test builds a reader and writer for one host and port with
 * makePair, opens them, and checks the status, the error domain and code, and the bytes that
 * cross. The cases cover a normal exchange that ends in end of stream, the native socket handle, a
 * refused connection, a connect still pending after open, resolver and port errors, and writes to
 * a peer that has reset.
 */
#include "CFNetwork.h"
#include "CFTestSupport.h"
#include "LoopbackListener.h"
#include "ZVScopedFd.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

using zvtest::ListenerStep;
using zvtest::LoopbackListener;

// Both ends of one connection, kept together so a test can open and query either one.
struct Pair
{
    CFPtr<CFReadStreamRef> reader;
    CFPtr<CFWriteStreamRef> writer;
};

// Creates the reader and writer for host and port without opening either.
Pair makePair(char const* host, UInt32 port)
{
    // Starting at nullptr means a create call that sets neither pointer leaves null streams rather
    // than indeterminate values.
    CFReadStreamRef reader = nullptr;
    CFWriteStreamRef writer = nullptr;
    CFPtr<CFStringRef> const name = makeString(host);
    // A null allocator selects the default allocator.
    CFStreamCreatePairWithSocketToHost(nullptr, name.get(), port, &reader, &writer);
    return {CFPtr<CFReadStreamRef>(reader), CFPtr<CFWriteStreamRef>(writer)};
}

// The bytes in one piece, as the stream's users write them.
CFIndex writeOnce(CFWriteStreamRef stream, UInt8 const* bytes, std::size_t length)
{
    // iovec's base is a non-const pointer, so the const bytes are cast to build this
    // single-element vector.
    iovec piece{const_cast<UInt8*>(bytes), length};
    return zvCFWriteStreamWriteVector(stream, &piece, 1);
}

TEST(CFSocketStream, ExchangesBytesAndReportsTheEnd)
{
    // The server accepts, reads exactly the 64 bytes of the ping below, and then answers; the read
    // loop further down ends only when a read returns zero or less, so the test relies on the
    // connection ending after the answer.
    LoopbackListener server({ListenerStep::accept(), ListenerStep::read(64), ListenerStep::write("pong")});
    Pair const pair = makePair("localhost", server.port());
    EXPECT_EQ(CFWriteStreamGetStatus(pair.writer.get()), kCFStreamStatusNotOpen);
    // A read on a stream that was never opened returns -1.
    EXPECT_EQ(CFReadStreamRead(pair.reader.get(), nullptr, 0), -1);
    ASSERT_TRUE(CFWriteStreamOpen(pair.writer.get()));
    ASSERT_TRUE(CFReadStreamOpen(pair.reader.get()));
    // A second open of a stream that is already open is refused.
    EXPECT_FALSE(CFReadStreamOpen(pair.reader.get()));
    EXPECT_EQ(CFWriteStreamGetStatus(pair.writer.get()), kCFStreamStatusOpen);

    std::string const ping(64, 'p');
    // The whole 64-byte ping goes out in one vectored write.
    EXPECT_EQ(writeOnce(pair.writer.get(), reinterpret_cast<UInt8 const*>(ping.data()), 64), 64);
    UInt8 buffer[16];
    std::string answer;
    // Reads in 16-byte pieces and appends each; the loop stops at the first read that returns zero
    // or less.
    for (CFIndex got; (got = CFReadStreamRead(pair.reader.get(), buffer, sizeof buffer)) > 0;)
        answer.append(reinterpret_cast<char const*>(buffer), static_cast<std::size_t>(got));
    EXPECT_EQ(answer, "pong");
    std::string const received = server.received();
    EXPECT_EQ(received, ping);
    // Once the end has been reported, later reads keep returning 0.
    EXPECT_EQ(CFReadStreamRead(pair.reader.get(), buffer, sizeof buffer), 0);

    CFReadStreamClose(pair.reader.get());
}

TEST(CFSocketStream, NativeHandleGivesTheLocalAddress)
{
    // Accept is the only step, which is enough for the connect to complete.
    LoopbackListener const server({ListenerStep::accept()});
    Pair const pair = makePair("127.0.0.1", server.port());
    // Before open there is no socket, so the property is absent.
    EXPECT_EQ(CFWriteStreamCopyProperty(pair.writer.get(), kCFStreamPropertySocketNativeHandle), nullptr);
    ASSERT_TRUE(CFWriteStreamOpen(pair.writer.get()));
    CFPtr<CFDataRef> const handle(
        static_cast<CFDataRef>(CFWriteStreamCopyProperty(pair.writer.get(), kCFStreamPropertySocketNativeHandle)));
    ASSERT_NE(handle, nullptr);
    // The data holds exactly one native handle, the descriptor copied out below.
    ASSERT_EQ(CFDataGetLength(handle.get()), static_cast<CFIndex>(sizeof(CFSocketNativeHandle)));
    CFSocketNativeHandle socket = -1;
    CFDataGetBytes(handle.get(), CFRangeMake(0, sizeof socket), reinterpret_cast<UInt8*>(&socket));
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ASSERT_EQ(::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length), 0);
    EXPECT_STREQ(::inet_ntoa(local.sin_addr), "127.0.0.1");
}

TEST(CFSocketStream, ARefusedConnectionFailsTheOpenAndEveryLaterCall)
{
    int closed = 0;
    // The test relies on nothing accepting on the port stored in closed while held is alive.
    ZVScopedFd const held = zvtest::holdClosedPort(closed);
    Pair const pair = makePair("127.0.0.1", closed);
    // The refusal surfaces during open, which returns false and leaves the writer in the error
    // state with a POSIX code.
    EXPECT_FALSE(CFWriteStreamOpen(pair.writer.get()));
    EXPECT_EQ(CFWriteStreamGetStatus(pair.writer.get()), kCFStreamStatusError);
    CFStreamError const error = CFWriteStreamGetError(pair.writer.get());
    EXPECT_EQ(error.domain, kCFStreamErrorDomainPOSIX);
    EXPECT_EQ(error.error, ECONNREFUSED);
    // A write after the failed open returns -1 and keeps the original refusal code.
    EXPECT_EQ(writeOnce(pair.writer.get(), reinterpret_cast<UInt8 const*>("x"), 1), -1);
    EXPECT_EQ(CFWriteStreamGetError(pair.writer.get()).error, ECONNREFUSED);
    // The reader shares the failed connection, so opening it fails with the same code.
    EXPECT_FALSE(CFReadStreamOpen(pair.reader.get()));
    EXPECT_EQ(CFReadStreamGetError(pair.reader.get()).error, ECONNREFUSED);
}

// A listener whose queue is full drops new connection requests, so the
// connection is still being made when the open stops waiting for it.
TEST(CFSocketStream, AConnectionStillBeingMadeIsWaitedForByTheFirstWrite)
{
    // The first connection fills the listener's queue, and that keeps the second connect pending.
    LoopbackListener listener(0, 0);
    UInt32 const port = listener.port();
    Pair const queued = makePair("127.0.0.1", port);
    ASSERT_TRUE(CFWriteStreamOpen(queued.writer.get()));

    Pair const waiting = makePair("127.0.0.1", port);
    ASSERT_TRUE(CFWriteStreamOpen(waiting.writer.get()));
    // Open succeeded, but the status stays Opening because the connect has not completed.
    EXPECT_EQ(CFWriteStreamGetStatus(waiting.writer.get()), kCFStreamStatusOpening);
    // A socket already exists while the stream is opening, so the handle is available.
    CFPtr<CFTypeRef> const handle(CFWriteStreamCopyProperty(waiting.writer.get(), kCFStreamPropertySocketNativeHandle));
    EXPECT_NE(handle, nullptr);
    // Accepting and dropping the first connection frees room in the queue, so the pending connect
    // can finish.
    listener.accept().reset();
    // The first write waits for the connect to finish before it sends, after which the stream
    // reports Open.
    EXPECT_EQ(writeOnce(waiting.writer.get(), reinterpret_cast<UInt8 const*>("x"), 1), 1);
    EXPECT_EQ(CFWriteStreamGetStatus(waiting.writer.get()), kCFStreamStatusOpen);
}

TEST(CFSocketStream, AnUnknownHostIsAResolverError)
{
    // This host name does not resolve, so the error comes from the NetDB domain with a nonzero
    // resolver code.
    Pair const pair = makePair("", 4940);
    EXPECT_FALSE(CFReadStreamOpen(pair.reader.get()));
    CFStreamError const error = CFReadStreamGetError(pair.reader.get());
    EXPECT_EQ(error.domain, kCFStreamErrorDomainNetDB);
    EXPECT_NE(error.error, 0);
    // 70000 lies above 65535, the largest TCP port, and open fails with EINVAL.
    Pair const badPort = makePair("127.0.0.1", 70000);
    EXPECT_FALSE(CFWriteStreamOpen(badPort.writer.get()));
    EXPECT_EQ(CFWriteStreamGetError(badPort.writer.get()).error, EINVAL);
}

TEST(CFSocketStream, WritingToAPeerThatLeftFailsWithoutASignal)
{
    // The server reads the single byte and then resets the connection.
    LoopbackListener const server({ListenerStep::accept(), ListenerStep::read(1), ListenerStep::reset()});
    Pair const pair = makePair("127.0.0.1", server.port());
    ASSERT_TRUE(CFWriteStreamOpen(pair.writer.get()));
    ASSERT_TRUE(CFReadStreamOpen(pair.reader.get()));
    UInt8 byte = 'x';
    ASSERT_EQ(writeOnce(pair.writer.get(), &byte, 1), 1);
    // Once the reset arrives, the read returns 0 or -1; waiting for it places the writes below
    // after the reset.
    EXPECT_LE(CFReadStreamRead(pair.reader.get(), &byte, 1), 0);
    std::string const data(65536, 'd');
    CFIndex written = 0;
    // Writes up to 64 chunks of 65536 bytes, 4 MiB in all, and stops at the first -1, because
    // early writes may still be taken into the local buffer.
    for (int i = 0; i < 64 && written >= 0; ++i)
        written = writeOnce(pair.writer.get(), reinterpret_cast<UInt8 const*>(data.data()), 65536);
    EXPECT_EQ(written, -1);
    EXPECT_EQ(CFWriteStreamGetStatus(pair.writer.get()), kCFStreamStatusError);
    SInt32 const code = CFWriteStreamGetError(pair.writer.get()).error;
    // The code is EPIPE or ECONNRESET depending on timing; the test process surviving shows that
    // no SIGPIPE ended it.
    EXPECT_TRUE(code == EPIPE || code == ECONNRESET) << code;
}

} // namespace
