/*
 * Escapes outside text byte by byte for a single log line and cuts it at a limit, adding the whole
 * length when it cuts.
 */
#include "OutsideText.h"

namespace VNT::LibraryLogger {

namespace {

void appendEscaped(std::string& out, unsigned char byte)
{
    static char const kHex[] = "0123456789abcdef";
    switch (byte) {
    case '\r':
        out += "\\r";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\t':
        out += "\\t";
        return;
    case '\\':
        out += "\\\\";
        return;
    default:
        break;
    }
    if (byte >= 0x20 && byte < 0x7F) {
        out += static_cast<char>(byte);
        return;
    }
    // Any other byte becomes two lowercase hex digits, high nibble first: the byte 0x1B gives
    // \x1b.
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
}

} // namespace

std::string EscapedOutsideText(std::string_view text, std::size_t limit)
{
    // substr clamps the limit to the text's size, so a large limit keeps all of it.
    std::string_view const kept = text.substr(0, limit);
    std::string out;
    out.reserve(kept.size() + 24);
    for (char c : kept)
        appendEscaped(out, static_cast<unsigned char>(c));
    if (kept.size() < text.size())
        out += "... (" + std::to_string(text.size()) + " bytes)";
    return out;
}

} // namespace VNT::LibraryLogger
