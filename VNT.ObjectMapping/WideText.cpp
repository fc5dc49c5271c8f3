#include "WideText.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iconv.h>
#include <stdexcept>

namespace VNT::ObjectMapping {

namespace {

constexpr std::uint32_t kLastCodePoint = 0x10FFFF;

class Converter
{
public:
    Converter(const char* to, const char* from) : m_handle(iconv_open(to, from))
    {
        if (m_handle == reinterpret_cast<iconv_t>(-1)) {
            throw std::runtime_error("iconv_open failed");
        }
    }
    ~Converter() { iconv_close(m_handle); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts what fits into out; once the input is used up, flushes the shift state.
    // Answers the bytes produced.
    size_t Step(char*& in, size_t& inLeft, char* out, size_t outSize)
    {
        char* cursor = out;
        size_t outLeft = outSize;
        const size_t rc = inLeft == 0 ? iconv(m_handle, nullptr, nullptr, &cursor, &outLeft)
                                      : iconv(m_handle, &in, &inLeft, &cursor, &outLeft);
        if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
            throw std::runtime_error("iconv failed");
        }
        return outSize - outLeft;
    }

private:
    iconv_t m_handle;
};

void appendBytes(std::string& result, const char* bytes, size_t count)
{
    result.append(bytes, count);
}

void appendBytes(std::wstring& result, const char* bytes, size_t count)
{
    const size_t units = count / sizeof(wchar_t);
    const size_t oldSize = result.size();
    result.resize(oldSize + units);
    std::memcpy(result.data() + oldSize, bytes, units * sizeof(wchar_t));
}

template <typename Result>
Result converted(const char* to, const char* from, const void* input, size_t inputBytes)
{
    Converter converter(to, from);
    // iconv takes a non-const input pointer but does not write through it.
    char* in = static_cast<char*>(const_cast<void*>(input));
    size_t inLeft = inputBytes;
    Result result;
    for (;;) {
        alignas(wchar_t) char chunk[32];
        const bool flushing = inLeft == 0;
        const size_t produced = converter.Step(in, inLeft, chunk, sizeof chunk);
        if (flushing && produced == 0) {
            return result;
        }
        appendBytes(result, chunk, produced);
    }
}

// glibc converts code points above U+10FFFF both ways (as five- and six-byte sequences), which
// would let text that is not UTF-8 into JSON; iconv itself already refuses surrogates.
void requireUnicodeRange(const std::wstring& text)
{
    for (wchar_t unit : text) {
        if (static_cast<std::uint32_t>(unit) > kLastCodePoint) {
            throw std::runtime_error("iconv failed");
        }
    }
}

} // namespace

std::string ConvertToUTF8(const std::wstring& text)
{
    requireUnicodeRange(text);
    return converted<std::string>("UTF-8", "WCHAR_T", text.data(), text.size() * sizeof(wchar_t));
}

std::wstring ConvertFromUTF8(const std::string& text)
{
    std::wstring wide = converted<std::wstring>("WCHAR_T", "UTF-8", text.data(), text.size());
    requireUnicodeRange(wide);
    return wide;
}

} // namespace VNT::ObjectMapping
