/*
 * Decodes character references in parameter-list values in place. ReplaceDataEscapeSequences
 * copies bytes forward, and at each "&" readReference picks the numeric or the named reader. That
 * reader reports a complete, open or malformed reference and, when the reference is complete, also
 * gives the byte and where the text continues.
 */
#include "ZVParameterListEntities.h"

#include <cstring>

namespace {

enum class Reference
{
    eComplete,
    eOpen,
    eMalformed
};

struct NamedReference
{
    char const* name; // with its ";"
    char byte;
};

// Compared with strncmp, so the names are case-sensitive and each must end with its ";".
constexpr NamedReference kNamedReferences[] = {
    {"gt;", '>'}, {"lt;", '<'}, {"amp;", '&'}, {"apos;", '\''}, {"quot;", '"'},
};

int digitValue(char c, bool hexadecimal)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (hexadecimal && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (hexadecimal && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// text is just after "&#"; on eComplete, text is moved past the ";".
Reference readNumericReference(char const*& text, char& byte)
{
    bool const hexadecimal = *text == 'x' || *text == 'X';
    char const* p = hexadecimal ? text + 1 : text;
    unsigned value = 0;
    char const* const firstDigit = p;
    // The test after each digit stops before value can overflow. Example: "&#x41;" gives 65, while
    // "&#256;" fails at its third digit.
    for (int digit; (digit = digitValue(*p, hexadecimal)) >= 0; ++p) {
        value = value * (hexadecimal ? 16 : 10) + static_cast<unsigned>(digit);
        if (value > 255)
            return Reference::eMalformed;
    }
    // This also covers "&#" or "&#x" at the end of the text with no digits yet.
    if (*p == '\0')
        return Reference::eOpen;
    if (*p != ';' || p == firstDigit)
        return Reference::eMalformed;
    byte = static_cast<char>(value);
    text = p + 1;
    return Reference::eComplete;
}

// text is just after "&".
Reference readNamedReference(char const*& text, char& byte)
{
    for (NamedReference const& reference : kNamedReferences) {
        std::size_t const length = std::strlen(reference.name);
        if (std::strncmp(text, reference.name, length) == 0) {
            byte = reference.byte;
            text += length;
            return Reference::eComplete;
        }
    }
    // The second pass accepts text whose whole remainder is a prefix of some name, such as "&am"
    // at the end; a lone "&" at the end also counts, with zero bytes compared.
    for (NamedReference const& reference : kNamedReferences) {
        std::size_t const rest = strnlen(text, std::strlen(reference.name));
        if (text[rest] == '\0' && std::strncmp(text, reference.name, rest) == 0)
            return Reference::eOpen;
    }
    return Reference::eMalformed;
}

Reference readReference(char const*& text, char& byte)
{
    if (*text == '#') {
        ++text;
        return readNumericReference(text, byte);
    }
    return readNamedReference(text, byte);
}

} // namespace

bool ReplaceDataEscapeSequences(char* value)
{
    char* out = value;
    char const* in = value;
    // Each reference is at least four bytes long and becomes a single byte, so out never catches
    // up with in.
    while (*in != '\0') {
        if (*in != '&') {
            *out++ = *in++;
            continue;
        }
        ++in;
        char byte = '\0';
        Reference const found = readReference(in, byte);
        if (found == Reference::eMalformed)
            return false;
        if (found == Reference::eOpen)
            break;
        *out++ = byte;
    }
    *out = '\0';
    return true;
}
