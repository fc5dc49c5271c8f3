// ZVInflate over a 64 MiB body of compressible text beside a bare zlib
// inflate loop over the same stream, measured in the same run with the two
// taking turns. Prints one measurement a line, "SIDE PAIR MILLISECONDS",
// for bench/report.py; bench/inflate_compare.sh runs it and prints the
// figures and ratios. usage: inflate_compare [RUNS] (default 9)
//
// Both sides end with the whole body in memory: ZVInflate in a fresh
// (4096, 16 MiB) buffer as the engine makes them, zlib in a buffer of the
// body's size allocated per run ("whole"). The streamed pair feeds 64 KiB
// pieces and hands each piece's output on (ZVInflate's buffer emptied,
// zlib's chunk reused), as a body delivered to a handler piece by piece. A
// third pair gives ZVInflate a buffer created at the body's size
// ("presized"), which shows what the (4096, 16 MiB) buffer's growth costs
// apart from the inflater.
#include "ZVInflate.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr unsigned long kBodyBytes = 64UL * 1024 * 1024;
constexpr std::size_t kPiece = 64 * 1024;
constexpr std::size_t kChunk = 256 * 1024;

std::string body()
{
    std::string text;
    text.reserve(kBodyBytes);
    for (unsigned long i = 0; text.size() < kBodyBytes; ++i)
        text += "<Job id=\"" + std::to_string(i * 7919 % 100003) + "\" pages=\"" + std::to_string(i % 97) +
                "\" owner=\"user" + std::to_string(i % 13) + "\"/>\n";
    text.resize(kBodyBytes);
    return text;
}

std::string compressed(std::string const& plain)
{
    uLongf length = compressBound(plain.size());
    std::string stream(length, '\0');
    if (compress(reinterpret_cast<Bytef*>(stream.data()), &length, reinterpret_cast<Bytef const*>(plain.data()),
                 plain.size()) != Z_OK)
        std::abort();
    stream.resize(length);
    return stream;
}

Bytef* input(std::string const& stream, std::size_t at)
{
    return reinterpret_cast<Bytef*>(const_cast<char*>(stream.data() + at));
}

// The inflated length, so that both sides are seen to do the whole work.
unsigned long zvInto(ZVIOBuffer& out, std::string const& stream)
{
    ZVInflate inflater;
    if (inflater.Inflate(stream.data(), stream.size(), out) != 0)
        std::abort();
    return out.length();
}

unsigned long zvWhole(std::string const& stream)
{
    ZVIOBuffer out(4096, 16 * 1024 * 1024);
    return zvInto(out, stream);
}

// A buffer whose first allocation holds the body: what is left is the inflater.
unsigned long zvWholePresized(std::string const& stream)
{
    ZVIOBuffer out(kBodyBytes + 1, kBodyBytes + 1);
    return zvInto(out, stream);
}

unsigned long zlibWhole(std::string const& stream)
{
    std::unique_ptr<Bytef[]> out(new Bytef[kBodyBytes]);
    z_stream z{};
    inflateInit(&z);
    z.next_in = input(stream, 0);
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.get();
    z.avail_out = kBodyBytes;
    while (inflate(&z, Z_NO_FLUSH) == Z_OK) {
    }
    unsigned long const length = z.total_out;
    inflateEnd(&z);
    return length;
}

unsigned long zvStreamed(std::string const& stream)
{
    ZVIOBuffer out(4096, 16 * 1024 * 1024);
    ZVInflate inflater;
    inflater.InitializeInflate();
    unsigned long total = 0;
    for (std::size_t at = 0; at < stream.size(); at += kPiece) {
        if (inflater.ContinueInflate(stream.data() + at, std::min(kPiece, stream.size() - at), out) != 0)
            std::abort();
        total += out.length();
        out.SetLength(0);
    }
    if (inflater.FinishInflate() != 0)
        std::abort();
    return total;
}

unsigned long zlibStreamed(std::string const& stream)
{
    std::vector<Bytef> chunk(kChunk);
    z_stream z{};
    inflateInit(&z);
    for (std::size_t at = 0; at < stream.size(); at += kPiece) {
        z.next_in = input(stream, at);
        z.avail_in = static_cast<uInt>(std::min(kPiece, stream.size() - at));
        do {
            z.next_out = chunk.data();
            z.avail_out = static_cast<uInt>(chunk.size());
            inflate(&z, Z_SYNC_FLUSH);
        } while (z.avail_out == 0);
    }
    unsigned long const length = z.total_out;
    inflateEnd(&z);
    return length;
}

double secondsOf(std::function<unsigned long(std::string const&)> const& run, std::string const& stream)
{
    auto const start = std::chrono::steady_clock::now();
    if (run(stream) != kBodyBytes)
        std::abort();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The sides take turns, so that a change in the machine's load falls on both.
void compare(char const* pair, std::function<unsigned long(std::string const&)> const& ours,
             std::function<unsigned long(std::string const&)> const& anchor, std::string const& stream, int runs)
{
    for (int run = 0; run < runs; ++run) {
        std::printf("ZVInflate %s %.3f\n", pair, secondsOf(ours, stream) * 1e3);
        std::printf("zlib %s %.3f\n", pair, secondsOf(anchor, stream) * 1e3);
    }
}

} // namespace

int main(int argc, char** argv)
{
    int const runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    std::string const stream = compressed(body());
    compare("whole", zvWhole, zlibWhole, stream, runs);
    compare("presized", zvWholePresized, zlibWhole, stream, runs);
    compare("streamed", zvStreamed, zlibStreamed, stream, runs);
    return 0;
}
