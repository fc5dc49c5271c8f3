// One pipe message on a socket, both directions, over a socket pair.
#include "ZVPipe_Frame.h"
#include "MacUtilTestSupport.h"
#include "ZVFdIO.h"
#include "ZVScopedFd.h"
#include "zvCFRef.h"

#include <csignal>
#include <cstdint>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace zvtest;

// A connected pair of stream sockets: what is written to one end is read
// from the other.
class SocketPair
{
public:
    SocketPair() { EXPECT_TRUE(zvMakeSocketPair(m_ends, AF_UNIX, SOCK_STREAM)); }

    int writer() const { return m_ends.first.get(); }
    int reader() const { return m_ends.second.get(); }
    void send(std::string const& bytes)
    {
        EXPECT_EQ(::write(writer(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // The reader then meets the end of the stream.
    void endWriting() { ::shutdown(writer(), SHUT_WR); }
    void closeReader() { m_ends.second.reset(); }
    // Everything written so far.
    std::string drain()
    {
        endWriting();
        std::string bytes;
        zvReadToEnd(reader(), SIZE_MAX, bytes);
        return bytes;
    }

private:
    ZVFdPair m_ends;
};

class ZVPipeFrameTest : public MacTraceTest
{
protected:
    SocketPair pair;
};

CFMutableDictionaryRef newMessage(char const* command)
{
    CFMutableDictionaryRef const message =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    CFDictionarySetValue(message, CFSTR("Version"), CFSTR("2"));
    zvCFRef const name(zvCFAssume, newString(command));
    CFDictionarySetValue(message, CFSTR("Command"), name.get());
    return message;
}

std::string bytesOf(CFDictionaryRef message)
{
    zvCFRef const body(zvCFAssume,
                       CFPropertyListCreateData(nullptr, message, kCFPropertyListXMLFormat_v1_0, 0, nullptr));
    auto const data = body.get();
    return std::string(reinterpret_cast<char const*>(CFDataGetBytePtr(data)),
                       static_cast<std::size_t>(CFDataGetLength(data)));
}

std::string lengthBytes(std::uint32_t length)
{
    return std::string(reinterpret_cast<char const*>(&length), sizeof length);
}

TEST_F(ZVPipeFrameTest, A300ByteBodyFollowsItsLengthInHostByteOrder)
{
    // The command name that makes the body 300 bytes: each further letter
    // adds one.
    std::string command = "C";
    zvCFRef const probe(zvCFAssume, newMessage(command.c_str()));
    std::size_t const probeLength = bytesOf(probe.get()).size();
    ASSERT_LT(probeLength, 300u);
    command.append(300 - probeLength, 'x');
    zvCFRef const message(zvCFAssume, newMessage(command.c_str()));
    std::string const body = bytesOf(message.get());
    ASSERT_EQ(body.size(), 300u);

    ASSERT_TRUE(zvPipeWriteMessage(pair.writer(), message.get()));

    EXPECT_EQ(pair.drain(), std::string("\x2C\x01\x00\x00", 4) + body);
}

// A length written apart from its body waits on TCP for the peer's
// acknowledgement; a packet socket keeps each write apart, so one receive
// shows what went out in one write.
TEST_F(ZVPipeFrameTest, TheLengthAndTheBodyGoOutInOneWrite)
{
    ZVFdPair packets;
    ASSERT_TRUE(zvMakeSocketPair(packets, AF_UNIX, SOCK_SEQPACKET));
    zvCFRef const message(zvCFAssume, newMessage("Command_Login"));
    std::string const body = bytesOf(message.get());
    ASSERT_TRUE(zvPipeWriteMessage(packets.first.get(), message.get()));

    std::string first(body.size() + 64, '\0');
    ssize_t const got = ::recv(packets.second.get(), first.data(), first.size(), MSG_DONTWAIT);
    ASSERT_GT(got, 0);
    first.resize(static_cast<std::size_t>(got));
    EXPECT_EQ(first, lengthBytes(static_cast<std::uint32_t>(body.size())) + body);
}

TEST_F(ZVPipeFrameTest, AMessageReadsBackAsTheDictionaryThatWasWritten)
{
    zvCFRef const message(zvCFAssume, newMessage("Command_UserJobInfo"));
    auto* const keys = message.get();
    zvCFRef const inner(zvCFAssume, newMessage("inner"));
    CFDictionarySetValue(keys, CFSTR("CombinedJobInfo"), inner.get());
    ASSERT_TRUE(zvPipeWriteMessage(pair.writer(), keys));

    CFDictionaryRef read = nullptr;
    ASSERT_EQ(zvPipeReadMessage(pair.reader(), read), ZVPipe_ReadResult::Message);
    zvCFRef const readOwner(zvCFAssume, read);
    EXPECT_TRUE(CFEqual(read, keys));
}

TEST_F(ZVPipeFrameTest, WhatIsNoWholeMessageIsToldApart)
{
    struct Case
    {
        char const* name;
        std::string bytes;
        ZVPipe_ReadResult result;
        char const* trace; // a trace message, or null for none
    };
    std::string const array = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><array/></plist>";
    std::vector<Case> const cases = {
        {"nothing", "", ZVPipe_ReadResult::NoMessage, nullptr},
        {"half a length", std::string("\x05\x00", 2), ZVPipe_ReadResult::ReadFailed,
         "Connection read failed with error: 0"},
        {"a short body", lengthBytes(10) + "<?xml", ZVPipe_ReadResult::ReadFailed,
         "Connection read failed with error: 0"},
        {"a length above the limit", lengthBytes(1024 * 1024 + 1), ZVPipe_ReadResult::TooLong,
         "Message length above the limit: 1048577"},
        {"the largest length, with no body", lengthBytes(0xFFFFFFFFu), ZVPipe_ReadResult::TooLong,
         "Message length above the limit: 4294967295"},
        {"an array", lengthBytes(static_cast<std::uint32_t>(array.size())) + array, ZVPipe_ReadResult::NotDictionary,
         nullptr},
        {"no property list", lengthBytes(3) + "abc", ZVPipe_ReadResult::NotDictionary, nullptr},
        {"an empty body", lengthBytes(0), ZVPipe_ReadResult::NotDictionary, nullptr},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        SocketPair fresh;
        fresh.send(c.bytes);
        fresh.endWriting();
        std::size_t const tracedBefore = messages().size();
        CFDictionaryRef message = nullptr;
        EXPECT_EQ(zvPipeReadMessage(fresh.reader(), message), c.result);
        EXPECT_EQ(message, nullptr);
        std::vector<std::string> const all = messages();
        std::vector<std::string> const traced(all.begin() + static_cast<std::ptrdiff_t>(tracedBefore), all.end());
        if (c.trace != nullptr) {
            EXPECT_EQ(traced, std::vector<std::string>{c.trace});
        } else {
            EXPECT_TRUE(traced.empty());
        }
    }
}

TEST_F(ZVPipeFrameTest, AWriteToAClosedPeerFailsWithItsTrace)
{
    std::signal(SIGPIPE, SIG_IGN);
    pair.closeReader();
    zvCFRef const message(zvCFAssume, newMessage("Command_JobDone"));
    EXPECT_FALSE(zvPipeWriteMessage(pair.writer(), message.get()));
    EXPECT_TRUE(traced("Connection write failed with error: -1"));
    std::signal(SIGPIPE, SIG_DFL);
}

} // namespace
