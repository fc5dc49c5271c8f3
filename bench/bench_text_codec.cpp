// UTF-8 <-> wide text over 1 MiB of mixed text: our codec, into a reused
// buffer and through the string forms, beside glibc iconv doing the same
// conversion in the same run.
#include "ZVIOBuffer.h"
#include "ZVStringConv.h"
#include "bench_repeated.h"

#include <benchmark/benchmark.h>

#include <iconv.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// ASCII, accented Latin, CJK and emoji, in both encodings.
struct Piece
{
    // The same text in both encodings, so the wide side can be checked against a decode of the
    // UTF-8 side.
    char const* utf8;
    wchar_t const* wide;
};
// Four pieces are cycled in order to build the mixed text.
Piece const kPieces[] = {
    {"The quick brown fox jumps over the lazy dog. ", L"The quick brown fox jumps over the lazy dog. "},
    {"Caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
     "e, \xC3\xBC"
     "ber Stra\xC3\x9F"
     "e. ",
     L"Caf\u00E9 cr\u00E8me br\u00FBl\u00E9"
     L"e, \u00FC"
     L"ber Stra\u00DF"
     L"e. "},
    {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87\xE7\xAB\xA0\xE3\x80\x82 ",
     L"\u65E5\u672C\u8A9E\u306E\u6587\u7AE0\u3002 "},
    {"Print job \xF0\x9F\x96\xA8 done \xF0\x9F\x98\x80! ", L"Print job \U0001F5A8 done \U0001F600! "},
};

struct MixedText
{
    std::string utf8;
    std::wstring wide;
};

MixedText const& mixedText()
{
    // Built once on first use, before any timed loop, and shared by every benchmark here.
    static MixedText const text = [] {
        MixedText t;
        // Whole pieces are appended until the UTF-8 form reaches 1 MiB (1048576 bytes), so it ends
        // slightly past that; the wide form grows in step and stays the same text.
        for (std::size_t i = 0; t.utf8.size() < (1u << 20); ++i) {
            Piece const& piece = kPieces[i % std::size(kPieces)];
            t.utf8 += piece.utf8;
            t.wide += piece.wide;
        }
        return t;
    }();
    return text;
}

class Iconv
{
public:
    Iconv(char const* to, char const* from) : m_cd(iconv_open(to, from))
    {
        // iconv_open reports failure as (iconv_t)-1, not as null.
        if (m_cd == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error("iconv_open failed");
    }
    ~Iconv() { iconv_close(m_cd); }
    // Copying is deleted so that each descriptor is closed exactly once.
    Iconv(Iconv const&) = delete;
    Iconv& operator=(Iconv const&) = delete;

    // Converts all of in into out (large enough); returns the bytes written.
    std::size_t convert(void const* in, std::size_t inBytes, void* out, std::size_t outBytes)
    {
        // Null arguments reset the shift state, so each conversion starts afresh.
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        // iconv takes a non-const char**, but it only reads the source.
        char* src = static_cast<char*>(const_cast<void*>(in));
        char* dst = static_cast<char*>(out);
        std::size_t const capacity = outBytes;
        if (iconv(m_cd, &src, &inBytes, &dst, &outBytes) == static_cast<std::size_t>(-1))
            throw std::runtime_error("iconv failed");
        // iconv lowers outBytes by what it wrote: for example, a 400-byte capacity with 100 left
        // means 300 bytes were written.
        return capacity - outBytes;
    }

private:
    iconv_t m_cd;
};

void BM_Decode_UTF8ToWChar(benchmark::State& state)
{
    MixedText const& text = mixedText();
    // The buffer is reused across iterations, so once it has grown, timed passes no longer
    // allocate.
    ZVIOBuffer buffer(ZVIOBuffer::kDefaultInitialSize, ZVIOBuffer::kDefaultGrowthStep);
    // The decoder's result is checked once against the known wide text before timing.
    if (A2Wstring(text.utf8) != text.wide)
        state.SkipWithError("decoded text differs");
    for (auto _ : state) {
        benchmark::DoNotOptimize(UTF8ToWChar(text.utf8.c_str(), buffer));
        benchmark::DoNotOptimize(buffer.data());
    }
    // Bytes are counted as UTF-8 size in both directions, so decode and encode throughputs compare
    // directly.
    state.SetBytesProcessed(state.iterations() * text.utf8.size());
}

void BM_Decode_A2Wstring(benchmark::State& state)
{
    MixedText const& text = mixedText();
    for (auto _ : state)
        benchmark::DoNotOptimize(A2Wstring(text.utf8));
    state.SetBytesProcessed(state.iterations() * text.utf8.size());
}

void BM_Decode_iconvReusedBuffer(benchmark::State& state)
{
    MixedText const& text = mixedText();
    Iconv cd("WCHAR_T", "UTF-8");
    // Each UTF-8 byte yields at most one wide character, so utf8.size() wide characters plus a
    // terminator always suffice.
    std::vector<wchar_t> out(text.utf8.size() + 1);
    for (auto _ : state) {
        std::size_t const bytes =
            cd.convert(text.utf8.data(), text.utf8.size(), out.data(), out.size() * sizeof(wchar_t));
        // Dividing the byte count by sizeof(wchar_t) gives the number of characters, where the
        // terminator goes.
        out[bytes / sizeof(wchar_t)] = 0;
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * text.utf8.size());
}

void BM_Decode_iconvToWstring(benchmark::State& state)
{
    MixedText const& text = mixedText();
    Iconv cd("WCHAR_T", "UTF-8");
    for (auto _ : state) {
        std::size_t const capacity = text.utf8.size() + 1;
        // A fresh, uninitialised buffer and a string copy in each pass match the allocations of
        // the string forms.
        auto out = std::make_unique_for_overwrite<wchar_t[]>(capacity);
        std::size_t const bytes = cd.convert(text.utf8.data(), text.utf8.size(), out.get(), capacity * sizeof(wchar_t));
        benchmark::DoNotOptimize(std::wstring(out.get(), bytes / sizeof(wchar_t)));
    }
    state.SetBytesProcessed(state.iterations() * text.utf8.size());
}

void BM_Encode_WCharToUTF8(benchmark::State& state)
{
    MixedText const& text = mixedText();
    ZVIOBuffer buffer(ZVIOBuffer::kDefaultInitialSize, ZVIOBuffer::kDefaultGrowthStep);
    if (W2Astring(text.wide) != text.utf8)
        state.SkipWithError("encoded text differs");
    for (auto _ : state) {
        benchmark::DoNotOptimize(WCharToUTF8(text.wide.c_str(), text.wide.size(), buffer));
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(state.iterations() * text.utf8.size());
}

void BM_Encode_W2Astring(benchmark::State& state)
{
    MixedText const& text = mixedText();
    for (auto _ : state)
        benchmark::DoNotOptimize(W2Astring(text.wide));
    state.SetBytesProcessed(state.iterations() * text.utf8.size());
}

void BM_Encode_iconvReusedBuffer(benchmark::State& state)
{
    MixedText const& text = mixedText();
    Iconv cd("UTF-8", "WCHAR_T");
    // Each wide character becomes at most four UTF-8 bytes, plus one for the terminator.
    std::vector<char> out(4 * text.wide.size() + 1);
    for (auto _ : state) {
        std::size_t const bytes =
            cd.convert(text.wide.data(), text.wide.size() * sizeof(wchar_t), out.data(), out.size());
        out[bytes] = 0;
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * text.utf8.size());
}

void BM_Encode_iconvToString(benchmark::State& state)
{
    MixedText const& text = mixedText();
    Iconv cd("UTF-8", "WCHAR_T");
    for (auto _ : state) {
        std::size_t const capacity = 4 * text.wide.size() + 1;
        auto out = std::make_unique_for_overwrite<char[]>(capacity);
        std::size_t const bytes = cd.convert(text.wide.data(), text.wide.size() * sizeof(wchar_t), out.get(), capacity);
        benchmark::DoNotOptimize(std::string(out.get(), bytes));
    }
    state.SetBytesProcessed(state.iterations() * text.utf8.size());
}

} // namespace

// Each codec form is registered next to its iconv counterpart for comparison.
BENCHMARK(BM_Decode_UTF8ToWChar)->Apply(zvBenchRepeated);
BENCHMARK(BM_Decode_iconvReusedBuffer)->Apply(zvBenchRepeated);
BENCHMARK(BM_Decode_A2Wstring)->Apply(zvBenchRepeated);
BENCHMARK(BM_Decode_iconvToWstring)->Apply(zvBenchRepeated);
BENCHMARK(BM_Encode_WCharToUTF8)->Apply(zvBenchRepeated);
BENCHMARK(BM_Encode_iconvReusedBuffer)->Apply(zvBenchRepeated);
BENCHMARK(BM_Encode_W2Astring)->Apply(zvBenchRepeated);
BENCHMARK(BM_Encode_iconvToString)->Apply(zvBenchRepeated);
