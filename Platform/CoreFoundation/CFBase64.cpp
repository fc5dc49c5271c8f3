/*
 * Encodes bytes as padded Base64 and decodes it back, four symbols to three bytes. The decoder
 * gathers six bits per symbol into a 24-bit group and ignores spaces, tabs and line ends. It
 * refuses anything that is not a complete, properly padded run of groups.
 */
#include "CFBase64.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int valueOf(char symbol)
{
    if (symbol >= 'A' && symbol <= 'Z')
        return symbol - 'A';
    if (symbol >= 'a' && symbol <= 'z')
        return symbol - 'a' + 26;
    if (symbol >= '0' && symbol <= '9')
        return symbol - '0' + 52;
    if (symbol == '+')
        return 62;
    return symbol == '/' ? 63 : -1;
}

bool isSkippedInBase64(char symbol)
{
    return symbol == ' ' || symbol == '\t' || symbol == '\n' || symbol == '\r';
}

} // namespace

std::string zvCFBase64Encode(UInt8 const* bytes, std::size_t length)
{
    std::string text;
    // Every started group of three bytes gives four symbols, so 4 bytes need (4 + 2) / 3 * 4 = 8.
    text.reserve((length + 2) / 3 * 4);
    for (std::size_t index = 0; index < length; index += 3) {
        std::size_t const left = length - index;
        UInt32 const group = (UInt32{bytes[index]} << 16) | (left > 1 ? UInt32{bytes[index + 1]} << 8 : 0) |
                             (left > 2 ? UInt32{bytes[index + 2]} : 0);
        text += kAlphabet[(group >> 18) & 63];
        text += kAlphabet[(group >> 12) & 63];
        // A short last group is padded: one leftover byte gives two symbols and "==", two leftover
        // bytes give three symbols and "=".
        text += left > 1 ? kAlphabet[(group >> 6) & 63] : '=';
        text += left > 2 ? kAlphabet[group & 63] : '=';
    }
    return text;
}

bool zvCFBase64Decode(std::string_view text, std::vector<UInt8>& out)
{
    UInt32 group = 0;
    int symbols = 0;
    int padding = 0;
    for (char symbol : text) {
        if (isSkippedInBase64(symbol))
            continue;
        // Padding counts as a zero value, so the group still fills to 24 bits.
        int const value = symbol == '=' ? 0 : valueOf(symbol);
        // Nothing but more padding may follow a "=", and at most two per group.
        if (value < 0 || (padding > 0 && symbol != '='))
            return false;
        if (symbol == '=') {
            ++padding;
            if (symbols < 2 || padding > 2)
                return false;
        }
        group = (group << 6) | static_cast<UInt32>(value);
        if (++symbols < 4)
            continue;
        out.push_back(static_cast<UInt8>(group >> 16));
        if (padding < 2)
            out.push_back(static_cast<UInt8>(group >> 8));
        if (padding < 1)
            out.push_back(static_cast<UInt8>(group));
        group = 0;
        symbols = 0;
        // After a padded group, padding is set past the allowed two, so any later symbol fails the
        // checks above.
        if (padding > 0)
            padding = 3;
    }
    // Leftover symbols mean the text ended inside a group. Bytes from groups already decoded stay
    // in out even when false is returned.
    return symbols == 0;
}
