// One pipe message on a socket, both directions, over a socket pair.
#include "ZVPipe_Frame.h"
#include "MacUtilTestSupport.h"
#include "ZVFdIO.h"
#include "ZVPipeConstants.h"
#include "ZVScopedFd.h"
#include "zvCFRef.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace zvtest;

// A connected pair of stream sockets: what is written to one end is read
// from the other.
class SocketPair
{
public:
    // EXPECT_TRUE instead of ASSERT_TRUE: a constructor cannot return early, so a failed pair
    // marks the test failed and leaves both ends closed.
    SocketPair() { EXPECT_TRUE(zvMakeSocketPair(m_ends, AF_UNIX, SOCK_STREAM)); }

    int writer() const { return m_ends.first.get(); }
    int reader() const { return m_ends.second.get(); }
    void send(std::string const& bytes)
    {
        // The whole string must go out in one write call; a partial write counts as a failure, so
        // each case's bytes are complete before the reader starts.
        EXPECT_EQ(::write(writer(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // The reader then meets the end of the stream.
    void endWriting() { ::shutdown(writer(), SHUT_WR); }
    // Closing the reading end makes later writes on the writer meet a closed peer, which
    // AWriteToAClosedPeerFailsWithItsTrace relies on.
    void closeReader() { m_ends.second.reset(); }
    // Everything written so far.
    std::string drain()
    {
        // Shutting the write side first lets zvReadToEnd meet end of stream instead of blocking.
        // After a refused length, the bytes drained here are the ones the reader never took.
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

// Keys and values use the CF type callbacks, so the dictionary retains what it holds and CFEqual
// compares nested dictionaries by content.
CFMutableDictionaryRef newDictionary()
{
    return CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
}

// Returns a dictionary the caller owns; every caller wraps it in zvCFRef with zvCFAssume, so it is
// released exactly once.
CFMutableDictionaryRef newMessage(char const* command)
{
    CFMutableDictionaryRef const message = newDictionary();
    CFDictionarySetValue(message, CFSTR("Version"), CFSTR("2"));
    // The dictionary retains the string through its callbacks, so releasing name at the end of
    // scope leaves the entry intact.
    zvCFRef const name(zvCFAssume, newString(command));
    CFDictionarySetValue(message, CFSTR("Command"), name.get());
    return message;
}

// The XML property list form is what the tests expect zvPipeWriteMessage to put after the length,
// so expected frames are built from it.
std::string bytesOf(CFDictionaryRef message)
{
    zvCFRef const body(zvCFAssume,
                       CFPropertyListCreateData(nullptr, message, kCFPropertyListXMLFormat_v1_0, 0, nullptr));
    auto const data = body.get();
    return std::string(reinterpret_cast<char const*>(CFDataGetBytePtr(data)),
                       static_cast<std::size_t>(CFDataGetLength(data)));
}

// Copies the four bytes of length as they sit in memory, which is host byte order, matching the
// frame's prefix.
std::string lengthBytes(std::uint32_t length)
{
    return std::string(reinterpret_cast<char const*>(&length), sizeof length);
}

TEST_F(ZVPipeFrameTest, A300ByteBodyFollowsItsLengthInHostByteOrder)
{
    // The command name that makes the body 300 bytes: each further letter
    // adds one.
    std::string command = "C";
    // The probe measures the body for a one-letter command. Each added ASCII letter adds one byte,
    // so appending 300 minus that length gives exactly 300. ASSERT_LT keeps the count positive.
    zvCFRef const probe(zvCFAssume, newMessage(command.c_str()));
    std::size_t const probeLength = bytesOf(probe.get()).size();
    ASSERT_LT(probeLength, 300u);
    command.append(300 - probeLength, 'x');
    zvCFRef const message(zvCFAssume, newMessage(command.c_str()));
    std::string const body = bytesOf(message.get());
    ASSERT_EQ(body.size(), 300u);

    ASSERT_TRUE(zvPipeWriteMessage(pair.writer(), message.get()));

    // 300 is 0x012C, so on a little-endian host the prefix bytes are 2C 01 00 00, followed by the
    // body.
    EXPECT_EQ(pair.drain(), std::string("\x2C\x01\x00\x00", 4) + body);
}

// A length written apart from its body waits on TCP for the peer's
// acknowledgement; a packet socket keeps each write apart, so one receive
// shows what went out in one write.
TEST_F(ZVPipeFrameTest, TheLengthAndTheBodyGoOutInOneWrite)
{
    ZVFdPair packets;
    // SOCK_SEQPACKET keeps message boundaries, so one recv returns what one write sent and never
    // joins two writes.
    ASSERT_TRUE(zvMakeSocketPair(packets, AF_UNIX, SOCK_SEQPACKET));
    zvCFRef const message(zvCFAssume, newMessage("Command_Login"));
    std::string const body = bytesOf(message.get());
    ASSERT_TRUE(zvPipeWriteMessage(packets.first.get(), message.get()));

    // The buffer is 64 bytes larger than the body: a packet of only the body would leave room to
    // spare, and a longer packet would show as a mismatch. MSG_DONTWAIT works because the write
    // has already finished.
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
    // A nested dictionary checks that inner structure survives the round trip, not only flat
    // strings.
    CFDictionarySetValue(keys, CFSTR("CombinedJobInfo"), inner.get());
    ASSERT_TRUE(zvPipeWriteMessage(pair.writer(), keys));

    CFDictionaryRef read = nullptr;
    ASSERT_EQ(zvPipeReadMessage(pair.reader(), read), ZVPipe_ReadResult::Message);
    // A message returned by zvPipeReadMessage belongs to the caller; zvCFAssume takes that
    // reference so it is released.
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
    // Running out of stream before any byte gives NoMessage. Running out inside the length or the
    // body gives ReadFailed with a trace. A length over 1024 * 1024 (1048576) gives TooLong before
    // any body. A body that is not a dictionary gives NotDictionary with no trace.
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
        // A fresh pair per case keeps bytes left unread by one case out of the next.
        SocketPair fresh;
        fresh.send(c.bytes);
        fresh.endWriting();
        // Only traces added after this count belong to this case; earlier cases' traces are sliced
        // off below.
        std::size_t const tracedBefore = messages().size();
        CFDictionaryRef message = nullptr;
        EXPECT_EQ(zvPipeReadMessage(fresh.reader(), message), c.result);
        // On every result other than Message, the out parameter stays null, so the caller has
        // nothing to release.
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

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

void setText(CFMutableDictionaryRef message, char const* key, std::string const& value)
{
    zvCFRef const name(zvCFAssume, newString(key));
    zvCFRef const text(zvCFAssume, newString(value.c_str()));
    CFDictionarySetValue(message, name.get(), text.get());
}

// The largest answer a controller gives: every number at its longest and
// each of the five texts at 1024 characters, each one written as "&amp;".
CFMutableDictionaryRef newLargestAnswer()
{
    CFMutableDictionaryRef const answer = newMessage("Command_UserJobInfo");
    std::string const text(1024, '&');
    setText(answer, "CancelType", "-2147483648");
    setText(answer, "JobKey", "4294967295");
    for (char const* key : {"Account", "AccountType", "ReleaseKey", "Document"})
        setText(answer, key, text);
    setText(answer, "CostPreview", "FALSE");
    zvCFRef const code(zvCFAssume, newDictionary());
    setText(code.get(), "name", text);
    setText(code.get(), "type", "ct1");
    zvCFRef const billable(zvCFAssume, newDictionary());
    setText(billable.get(), "name", "false");
    setText(billable.get(), "type", "ct2");
    zvCFRef const combined(zvCFAssume, newDictionary());
    CFDictionarySetValue(combined.get(), CFSTR("item0"), code.get());
    CFDictionarySetValue(combined.get(), CFSTR("item1"), billable.get());
    CFDictionarySetValue(answer, CFSTR("CombinedJobInfo"), combined.get());
    return answer;
}

TEST_F(ZVPipeFrameTest, TheLargestAnswerFitsTheAnswerLimitWithRoomToSpare)
{
    zvCFRef const answer(zvCFAssume, newLargestAnswer());
    std::size_t const length = bytesOf(answer.get()).size();
    // The serialized size may use at most half of kPipe_MaxAnswerLength, so that limit keeps a
    // margin over the largest answer.
    EXPECT_LE(length, kPipe_MaxAnswerLength / 2) << "the limit leaves too little margin";
    ASSERT_TRUE(zvPipeWriteMessage(pair.writer(), answer.get()));

    CFDictionaryRef read = nullptr;
    // The call takes a length limit and an absolute deadline; a deadline 60 s away leaves only the
    // limit under test.
    ASSERT_EQ(zvPipeReadMessageBy(pair.reader(), read, kPipe_MaxAnswerLength, Clock::now() + 60s),
              ZVPipe_ReadResult::Message);
    zvCFRef const readOwner(zvCFAssume, read);
    EXPECT_TRUE(CFEqual(read, answer.get()));
}

// What follows a refused length stays unread: its body was never taken in.
TEST_F(ZVPipeFrameTest, AnAnswerAboveItsLimitIsRefusedBeforeItsBody)
{
    struct Case
    {
        char const* name;
        std::uint32_t length;
        ZVPipe_ReadResult result;
        std::string unread;
    };
    // After each length comes a body of exactly kPipe_MaxAnswerLength bytes. A refused length
    // leaves the whole body unread; a length at the limit consumes it, and 'x' bytes are no
    // property list.
    std::string const body(kPipe_MaxAnswerLength, 'x');
    Case const cases[] = {
        {"one byte above", kPipe_MaxAnswerLength + 1, ZVPipe_ReadResult::TooLong, body},
        {"a length the other direction takes", kPipe_MaxMessageLength, ZVPipe_ReadResult::TooLong, body},
        {"at the limit", kPipe_MaxAnswerLength, ZVPipe_ReadResult::NotDictionary, ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        SocketPair fresh;
        fresh.send(lengthBytes(c.length) + body);
        fresh.endWriting();
        CFDictionaryRef message = nullptr;
        EXPECT_EQ(zvPipeReadMessageBy(fresh.reader(), message, kPipe_MaxAnswerLength, Clock::now() + 60s), c.result);
        EXPECT_EQ(message, nullptr);
        EXPECT_EQ(fresh.drain(), c.unread);
    }
    // One trace check after the loop: the one-byte-above case must have traced its length.
    EXPECT_TRUE(traced("Message length above the limit: " + std::to_string(kPipe_MaxAnswerLength + 1)));
}

// The frame goes out a byte at a time, pause apart, from another thread.
class Trickle
{
public:
    // The thread captures this and reads m_stop, so m_stop is declared before m_thread and already
    // exists when the thread starts. A failed write ends the thread early.
    Trickle(int socket, std::string frame, std::chrono::milliseconds pause)
        : m_thread([socket, frame = std::move(frame), pause, this] {
              for (std::size_t at = 0; at < frame.size() && !m_stop; ++at) {
                  if (::write(socket, &frame[at], 1) != 1)
                      return;
                  std::this_thread::sleep_for(pause);
              }
          })
    {
    }
    // Stops and joins before the sockets close. In each test the Trickle is declared after its
    // socket, so it is destroyed first.
    ~Trickle()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Length prefix plus body, which tests expect to match what zvPipeWriteMessage sends.
std::string frameOf(CFDictionaryRef message)
{
    std::string const body = bytesOf(message);
    return lengthBytes(static_cast<std::uint32_t>(body.size())) + body;
}

TEST_F(ZVPipeFrameTest, AMessageMustBeWholeByTheDeadlineHoweverItTricklesIn)
{
    zvCFRef const message(zvCFAssume, newMessage("Command_UserJobInfo"));
    std::string const frame = frameOf(message.get());
    {
        // At this pace the whole message takes seconds: a limit per read
        // would never end it.
        Trickle const slow(pair.writer(), frame, 20ms);
        CFDictionaryRef read = nullptr;
        auto const start = Clock::now();
        // At 20 ms a byte, only about 15 bytes arrive by this deadline, far short of any whole
        // frame.
        auto const deadline = start + 300ms;
        EXPECT_EQ(zvPipeReadMessageBy(pair.reader(), read, kPipe_MaxAnswerLength, deadline),
                  ZVPipe_ReadResult::TimedOut);
        auto const ended = Clock::now();
        EXPECT_EQ(read, nullptr);
        EXPECT_GE(ended, deadline) << "the wait ended before its time";
        // For a 200-byte frame wholeFrame is 4000 ms, so the wait must end before 2000 ms: one
        // deadline for the whole message, not one per byte.
        auto const wholeFrame = std::chrono::milliseconds(20 * static_cast<long>(frame.size()));
        EXPECT_LT(ended - start, wholeFrame / 2) << "the wait went on past its deadline";
        EXPECT_TRUE(traced("Connection read timed out."));
    }
    SocketPair fresh;
    // At 1 ms a byte the frame arrives long before the 60 s deadline, so steady trickling alone
    // does not make a read fail.
    Trickle const quick(fresh.writer(), frame, 1ms);
    CFDictionaryRef read = nullptr;
    ASSERT_EQ(zvPipeReadMessageBy(fresh.reader(), read, kPipe_MaxAnswerLength, Clock::now() + 60s),
              ZVPipe_ReadResult::Message)
        << "a message that trickles in whole before the deadline is read";
    zvCFRef const readOwner(zvCFAssume, read);
    EXPECT_TRUE(CFEqual(read, message.get()));
}

TEST_F(ZVPipeFrameTest, AWriteToAClosedPeerFailsWithItsTrace)
{
    // With SIGPIPE ignored, a write to the closed peer returns an error instead of ending the
    // process; the default is restored afterwards for later tests.
    std::signal(SIGPIPE, SIG_IGN);
    pair.closeReader();
    zvCFRef const message(zvCFAssume, newMessage("Command_JobDone"));
    EXPECT_FALSE(zvPipeWriteMessage(pair.writer(), message.get()));
    EXPECT_TRUE(traced("Connection write failed with error: -1"));
    std::signal(SIGPIPE, SIG_DFL);
}

} // namespace
