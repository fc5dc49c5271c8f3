/*
 * Tests ZVDeflate and ZVInflate against zlib itself, and the zvRunZlibIntoBuffer loop. Output goes
 * into a ZVIOBuffer and is appended after what the buffer already holds, which the tests show by
 * filling it with "kept" first. The streamed calls need InitializeDeflate or InitializeInflate
 * first and answer 7 otherwise. Inflation accepts only one whole zlib stream, answers 1 on bad
 * input, refuses further input once it has failed, and stops at a per-call and a per-body output
 * limit.
 */
#include "Internal/ZVZlibOutput.h"
#include "ZVDeflate.h"
#include "ZVInflate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

constexpr unsigned long kMiB = 1024 * 1024;

std::string bytesOf(ZVIOBufferIf const& buffer, unsigned long from = 0)
{
    // from must not exceed the buffer's length.
    return std::string(reinterpret_cast<char const*>(buffer.data()) + from, buffer.length() - from);
}

void assign(ZVIOBuffer& buffer, std::string const& text)
{
    // The length is set first so the copy lands in the buffer's own bytes. An ASSERT in a void
    // helper ends only the helper, not the test.
    ASSERT_EQ(buffer.SetLength(text.size()), 0);
    std::copy(text.begin(), text.end(), buffer.data());
}

// Text that compresses, with enough variety that zlib must work at it.
std::string sample(std::size_t size)
{
    std::string text;
    text.reserve(size);
    for (std::size_t i = 0; text.size() < size; ++i)
        text += "<Job id=\"" + std::to_string(i * 7919 % 1000) + "\"/>";
    text.resize(size);
    return text;
}

std::string zlibStream(std::string const& plain)
{
    ZVIOBuffer out(4096, 16 * kMiB);
    ZVDeflate deflater;
    EXPECT_EQ(deflater.Deflate(plain.data(), plain.size(), out, ZVDeflate::ZVDEFLATE_ZLIB, -1), 0);
    return bytesOf(out);
}

// A stream of size zero bytes, built in pieces so that no test holds it plain.
std::string zeroStream(unsigned long size)
{
    ZVIOBuffer out(4096, 16 * kMiB);
    ZVDeflate deflater;
    // Level 1 is zlib's fastest, which matters because some streams hold hundreds of MiB.
    deflater.InitializeDeflate(ZVDeflate::ZVDEFLATE_ZLIB, 1);
    std::string const zeros(kMiB, '\0');
    // Feeds at most one MiB per call, with the last call taking the rest: 2.5 MiB goes in as 1, 1
    // and 0.5 MiB.
    for (unsigned long done = 0; done < size; done += std::min(kMiB, size - done))
        EXPECT_EQ(deflater.ContinueDeflate(zeros.data(), std::min(kMiB, size - done), out), 0);
    EXPECT_EQ(deflater.FinishDeflate(out), 0);
    return bytesOf(out);
}

std::string zlibUncompress(std::string const& stream, std::size_t size)
{
    std::string plain(size, '\0');
    // zlib's uncompress needs the plain size up front. It returns the number of bytes it made in
    // length, and the resize trims to that.
    uLongf length = size;
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(plain.data()), &length, reinterpret_cast<Bytef const*>(stream.data()),
                         stream.size()),
              Z_OK);
    plain.resize(length);
    return plain;
}

} // namespace

TEST(ZVDeflate, OneShotStreamsRoundTripAndAreAppended)
{
    // Covers an empty input, inputs below and above a single 4096-byte start, and several MiB.
    for (std::size_t const size : {0UL, 1UL, 300UL, 70000UL, 3 * kMiB}) {
        std::string const plain = sample(size);
        ZVIOBuffer out(4096, 16 * kMiB);
        assign(out, "kept");
        ZVDeflate deflater;
        ASSERT_EQ(deflater.Deflate(plain.data(), plain.size(), out, ZVDeflate::ZVDEFLATE_ZLIB, -1), 0) << size;
        std::string const stream = bytesOf(out, 4);
        EXPECT_EQ(bytesOf(out).substr(0, 4), "kept");
        // 0x78 is the usual first byte of a zlib header, so the output is a zlib stream and not
        // raw deflate.
        EXPECT_EQ(static_cast<unsigned char>(stream[0]), 0x78) << size;
        EXPECT_EQ(zlibUncompress(stream, size), plain) << size;

        ZVIOBuffer back(4096, 16 * kMiB);
        assign(back, "kept");
        ZVInflate inflater;
        // ZVInflate must rebuild the same text after its own "kept" prefix.
        ASSERT_EQ(inflater.Inflate(stream.data(), stream.size(), back), 0) << size;
        EXPECT_EQ(bytesOf(back), "kept" + plain) << size;
    }
}

TEST(ZVDeflate, StreamedPiecesMakeOneStreamAndInactiveCallsAreRefused)
{
    ZVDeflate deflater;
    ZVIOBuffer out(4096, 16 * kMiB);
    // Before InitializeDeflate, both streamed calls return 7.
    EXPECT_EQ(deflater.ContinueDeflate("x", 1, out), 7);
    EXPECT_EQ(deflater.FinishDeflate(out), 7);

    EXPECT_EQ(deflater.InitializeDeflate(ZVDeflate::ZVDEFLATE_ZLIB, -1), 0);
    // zlib keeps a few bytes back until the finish: at most the stream's
    // two-byte header comes out.
    ASSERT_EQ(deflater.ContinueDeflate("abc", 3, out), 0);
    EXPECT_LE(out.length(), 2u);
    std::string const more = sample(200000);
    ASSERT_EQ(deflater.ContinueDeflate(more.data(), more.size(), out), 0);
    ASSERT_EQ(deflater.FinishDeflate(out), 0);
    EXPECT_EQ(zlibUncompress(bytesOf(out), 3 + more.size()), "abc" + more);

    unsigned long const length = out.length();
    // FinishDeflate ends the stream, so later calls return 7 again and leave the output's length
    // alone.
    EXPECT_EQ(deflater.ContinueDeflate("x", 1, out), 7);
    EXPECT_EQ(deflater.FinishDeflate(out), 7);
    EXPECT_EQ(out.length(), length);
}

TEST(ZVInflate, RefusesStreamsThatAreNotOneWholeZlibStream)
{
    std::string const plain = sample(5000);
    std::string const stream = zlibStream(plain);
    ZVIOBuffer gzip(4096, 16 * kMiB);
    ZVDeflate deflater;
    ASSERT_EQ(deflater.Deflate(plain.data(), plain.size(), gzip, ZVDeflate::ZVDEFLATE_GZIP, -1), 0);
    // 0x1f starts a gzip header, so GZIP mode really produced a gzip stream.
    ASSERT_EQ(static_cast<unsigned char>(gzip.data()[0]), 0x1f);
    struct Case
    {
        char const* name;
        std::string input;
    };
    // Each input is wrong in one way: incomplete, followed by extra bytes (even a second whole
    // stream), wrapped as gzip, not compressed at all, or ending in a byte that breaks the
    // Adler-32 checksum that closes a zlib stream.
    Case const cases[] = {
        {.name = "empty", .input = ""},
        {.name = "truncated by one byte", .input = stream.substr(0, stream.size() - 1)},
        {.name = "truncated by half", .input = stream.substr(0, stream.size() / 2)},
        {.name = "header only", .input = stream.substr(0, 2)},
        {.name = "followed by one extra byte", .input = stream + "x"},
        {.name = "followed by a second stream", .input = stream + stream},
        {.name = "gzip stream", .input = bytesOf(gzip)},
        {.name = "not compressed", .input = plain},
        {.name = "damaged checksum", .input = stream.substr(0, stream.size() - 1) + "\x01"},
    };
    for (Case const& c : cases) {
        ZVIOBuffer out(4096, 16 * kMiB);
        ZVInflate inflater;
        EXPECT_EQ(inflater.Inflate(c.input.data(), c.input.size(), out), 1) << c.name;
        // A failed stream is over: nothing more is taken.
        EXPECT_EQ(inflater.ContinueInflate(stream.data(), stream.size(), out), 7) << c.name;
        EXPECT_EQ(inflater.FinishInflate(), 7) << c.name;
    }
}

TEST(ZVInflate, EachPieceAppendsWhatZlibGivesForIt)
{
    std::string const plain = sample(300000);
    std::string const stream = zlibStream(plain);
    // Pieces of 1, 7 and 4096 bytes, and the whole stream at once. After every call the output is
    // compared with a reference zlib inflate given the same piece with Z_SYNC_FLUSH, so ZVInflate
    // may hold back nothing that zlib would already give.
    for (std::size_t const piece : {1UL, 7UL, 4096UL, stream.size()}) {
        z_stream reference{};
        ASSERT_EQ(inflateInit(&reference), Z_OK);
        std::string expected = "kept";
        // scratch holds the whole plain text, so each reference call has room for all it can
        // produce.
        std::vector<unsigned char> scratch(plain.size());
        ZVIOBuffer out(4096, 16 * kMiB);
        assign(out, "kept");
        ZVInflate inflater;
        // FinishInflate before InitializeInflate answers 7.
        EXPECT_EQ(inflater.FinishInflate(), 7);
        ASSERT_EQ(inflater.InitializeInflate(), 0);
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            std::size_t const length = std::min(piece, stream.size() - at);
            reference.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data() + at));
            reference.avail_in = static_cast<uInt>(length);
            reference.next_out = scratch.data();
            reference.avail_out = static_cast<uInt>(scratch.size());
            inflate(&reference, Z_SYNC_FLUSH);
            expected.append(reinterpret_cast<char*>(scratch.data()), scratch.size() - reference.avail_out);
            ASSERT_EQ(inflater.ContinueInflate(stream.data() + at, length, out), 0) << piece << " at " << at;
            ASSERT_EQ(bytesOf(out), expected) << piece << " at " << at;
        }
        inflateEnd(&reference);
        EXPECT_EQ(bytesOf(out), "kept" + plain) << piece;
        EXPECT_EQ(inflater.FinishInflate(), 0) << piece;
    }
}

TEST(ZVInflate, PiecesAfterTheEndOrBeforeItFail)
{
    std::string const plain = sample(1000);
    std::string const stream = zlibStream(plain);
    ZVIOBuffer out(4096, 16 * kMiB);
    ZVInflate inflater;
    inflater.InitializeInflate();
    ASSERT_EQ(inflater.ContinueInflate(stream.data(), stream.size(), out), 0);
    // After the stream's end, an empty piece is still accepted, but one more byte fails with 1 and
    // adds nothing.
    EXPECT_EQ(inflater.ContinueInflate("", 0, out), 0);
    EXPECT_EQ(inflater.ContinueInflate("x", 1, out), 1);
    EXPECT_EQ(bytesOf(out), plain);

    inflater.InitializeInflate();
    // Without its last 4 bytes (the checksum), the stream is accepted piece by piece, but
    // FinishInflate reports it unfinished with 1.
    ASSERT_EQ(inflater.ContinueInflate(stream.data(), stream.size() - 4, out), 0);
    EXPECT_EQ(inflater.FinishInflate(), 1);
}

TEST(ZVInflate, OutputStopsAtItsLimits)
{
    struct Case
    {
        char const* name;
        unsigned long plainSize;
        bool streamed;
        int result;
    };
    // The piece limit bounds what a single call may produce. The body limit bounds the sum over a
    // whole stream, so the streamed cases feed small pieces to reach it.
    Case const cases[] = {
        {.name = "one piece at its limit", .plainSize = kZVInflateMaxPieceBytes, .streamed = false, .result = 0},
        {.name = "one piece past its limit", .plainSize = kZVInflateMaxPieceBytes + 1, .streamed = false, .result = 1},
        {.name = "a body at its limit", .plainSize = kZVInflateMaxBodyBytes, .streamed = true, .result = 0},
        {.name = "a body past its limit", .plainSize = kZVInflateMaxBodyBytes + 1, .streamed = true, .result = 1},
        {.name = "a bomb", .plainSize = 256 * kMiB, .streamed = true, .result = 1},
    };
    for (Case const& c : cases) {
        std::string const stream = zeroStream(c.plainSize);
        unsigned long const limit = c.streamed ? kZVInflateMaxBodyBytes : kZVInflateMaxPieceBytes;
        ZVIOBuffer out(4096, 16 * kMiB);
        ZVInflate inflater;
        inflater.InitializeInflate();
        int result = 0;
        // Zeros shrink a thousandfold: 4 KiB pieces stay well below the piece limit.
        std::size_t const piece = c.streamed ? 4096 : stream.size();
        // The loop stops at the first failing piece, and FinishInflate runs only if every piece
        // passed.
        for (std::size_t at = 0; at < stream.size() && result == 0; at += piece)
            result = inflater.ContinueInflate(stream.data() + at, std::min(piece, stream.size() - at), out);
        if (result == 0)
            result = inflater.FinishInflate();
        EXPECT_EQ(result, c.result) << c.name;
        // Even a failing stream never leaves more than the limit in out, so output is cut at the
        // limit and not after passing it.
        EXPECT_LE(out.length(), limit) << c.name;
        // The buffer grows by at most one of its steps past what it holds.
        EXPECT_LE(out.size(), limit + 16 * kMiB) << c.name;
        if (c.result == 0) {
            EXPECT_EQ(out.length(), c.plainSize) << c.name;
        }
    }
}

TEST(ZVInflate, OneShotBodiesAreBoundedByTheBodyLimitOnly)
{
    std::string const stream = zeroStream(kZVInflateMaxPieceBytes * 2);
    ZVIOBuffer out(4096, 16 * kMiB);
    ZVInflate inflater;
    // A one-shot Inflate ignores the piece limit: twice that limit comes out whole. The same
    // inflater is then used again for a fresh call.
    EXPECT_EQ(inflater.Inflate(stream.data(), stream.size(), out), 0);
    EXPECT_EQ(out.length(), kZVInflateMaxPieceBytes * 2);

    std::string const bomb = zeroStream(kZVInflateMaxBodyBytes + 1);
    ZVIOBuffer bounded(4096, 16 * kMiB);
    EXPECT_EQ(inflater.Inflate(bomb.data(), bomb.size(), bounded), 1);
    EXPECT_LE(bounded.length(), kZVInflateMaxBodyBytes);
}

// zlib stands in for a producer of total bytes: the loop's output space
// doubles with what the call has made, and the room still bounds it.
TEST(ZVZlibOutput, SpaceGrowsWithTheOutputAndStopsAtTheRoom)
{
    struct Case
    {
        char const* name;
        unsigned long step;
        unsigned long total;
        unsigned long room;
        std::vector<unsigned long> spaces;
    };
    // Traced for "from one byte": the first call gets the step (1). Each later call gets as much
    // space as has been made so far: made 1, 2, 4, 8 give 1, 2, 4, 8. For "room runs out" (step 4,
    // room 10), made 4 with 6 left gives 4, then made 8 with 2 left gives 2, and the loop stops
    // with room 0.
    Case const cases[] = {
        {.name = "from one byte", .step = 1, .total = 10, .room = 1000, .spaces = {1, 1, 2, 4, 8}},
        {.name = "from a larger step", .step = 4, .total = 10, .room = 1000, .spaces = {4, 4, 8}},
        {.name = "all in the first step", .step = 64, .total = 10, .room = 1000, .spaces = {64}},
        {.name = "room runs out", .step = 4, .total = 100, .room = 10, .spaces = {4, 4, 2}},
    };
    for (Case const& c : cases) {
        ZVIOBuffer out(4096, 16 * kMiB);
        assign(out, "kept");
        std::vector<unsigned long> spaces;
        unsigned long made = 0;
        // Stands in for an inflate or deflate call. It records the space offered, writes letters
        // until the space or the total runs out, and reports Z_STREAM_END once the total is made.
        auto const produce = [&](z_stream& stream) {
            spaces.push_back(stream.avail_out);
            while (stream.avail_out != 0 && made < c.total) {
                *stream.next_out++ = static_cast<Bytef>('a' + made++ % 26);
                --stream.avail_out;
            }
            return made == c.total ? Z_STREAM_END : Z_OK;
        };
        z_stream stream{};
        unsigned long room = c.room;
        int zlibResult = Z_OK;
        ASSERT_EQ(zvRunZlibIntoBuffer(stream, out, c.step, room, produce, zlibResult), 0) << c.name;
        EXPECT_EQ(spaces, c.spaces) << c.name;
        unsigned long const written = std::min(c.total, c.room);
        // The room shrinks by what was written: 1000 becomes 990 for a 10-byte total, and 10
        // becomes 0 when the room runs out.
        EXPECT_EQ(room, c.room - written) << c.name;
        std::string expected = "kept";
        for (unsigned long i = 0; i < written; ++i)
            expected += static_cast<char>('a' + i % 26);
        EXPECT_EQ(bytesOf(out), expected) << c.name;
    }
}
