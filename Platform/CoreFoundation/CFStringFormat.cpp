/*
 * Implements CFString formatting. The UTF-16 format is scanned for '%', and literal runs between
 * conversions are copied as they are. Each conversion is parsed into a ZVConversion whose rebuilt
 * printf spec goes to snprintf for the standard conversions; "%@", "%%" and "%n" are handled here
 * instead. One ZVArguments is passed by reference to every helper, so arguments are consumed
 * strictly in format order, and a conversion read with the wrong type shifts every later one.
 * formatText works on a va_copy of the caller's list. The public entry points differ only in
 * whether they create a new string or append to a mutable one.
 */
#include "CFString.h"
#include "Internal/CFObject.h"
#include "Internal/CFText.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sys/types.h>

namespace {

// Widths beyond this are taken as this for "%@" padding.
constexpr int kLargestCount = 100000;

// va_list wrapped so that the helpers can share it portably by reference.
struct ZVArguments
{
    va_list list;
};

// One conversion: the printf text rebuilt with "*" widths resolved, the
// length modifier and the conversion character.
struct ZVConversion
{
    // The text handed to snprintf. It starts as "%" and gains flags, width, precision, length and
    // conversion as they are parsed.
    std::string spec = "%";
    std::string length;
    char conversion = 0;
    bool leftAlign = false;
    // Used only for "%@" padding; the conversions printed by snprintf get their width through
    // spec.
    int width = 0;
};

bool isFlag(char16_t unit)
{
    return unit == u'-' || unit == u'+' || unit == u' ' || unit == u'#' || unit == u'0' || unit == u'\'';
}

bool isDigit(char16_t unit)
{
    return unit >= u'0' && unit <= u'9';
}

// Reads digits or "*" (taken from the arguments) into spec; returns the number.
int readCount(std::u16string_view format, std::size_t& at, ZVConversion& conversion, ZVArguments& args)
{
    if (at < format.size() && format[at] == u'*') {
        ++at;
        int const value = va_arg(args.list, int);
        conversion.spec += std::to_string(value);
        return std::clamp(value, -kLargestCount, kLargestCount);
    }
    int value = 0;
    for (; at < format.size() && isDigit(format[at]); ++at) {
        conversion.spec += static_cast<char>(format[at]);
        value = value < kLargestCount ? value * 10 + (format[at] - u'0') : value;
    }
    return value;
}

// Accepts any run of these letters. "hh" is stored as two letters, which no print helper matches,
// so it is read as a plain int.
void readLength(std::u16string_view format, std::size_t& at, ZVConversion& conversion)
{
    while (at < format.size() && std::u16string_view(u"hlqjztL").find(format[at]) != std::u16string_view::npos) {
        // "q" is the BSD spelling of "ll".
        conversion.length += format[at] == u'q' ? std::string("ll") : std::string(1, static_cast<char>(format[at]));
        ++at;
    }
}

// Parses the conversion after a "%"; false when the format ends inside it.
bool parseConversion(std::u16string_view format, std::size_t& at, ZVConversion& conversion, ZVArguments& args)
{
    for (; at < format.size() && isFlag(format[at]); ++at) {
        conversion.leftAlign = conversion.leftAlign || format[at] == u'-';
        conversion.spec += static_cast<char>(format[at]);
    }
    conversion.width = readCount(format, at, conversion, args);
    if (conversion.width < 0) {
        conversion.leftAlign = true;
        conversion.width = -conversion.width;
    }
    if (at < format.size() && format[at] == u'.') {
        conversion.spec += '.';
        ++at;
        readCount(format, at, conversion, args);
    }
    readLength(format, at, conversion);
    if (at >= format.size() || format[at] >= 0x80)
        return false;
    conversion.conversion = static_cast<char>(format[at++]);
    conversion.spec += conversion.length;
    conversion.spec += conversion.conversion;
    return true;
}

template <class T>
void appendPrinted(std::string& out, ZVConversion const& conversion, T value)
{
    char buffer[128];
    int const length = std::snprintf(buffer, sizeof buffer, conversion.spec.c_str(), value);
    if (length < 0)
        return;
    if (static_cast<std::size_t>(length) < sizeof buffer) {
        out.append(buffer, static_cast<std::size_t>(length));
        return;
    }
    std::string large(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(large.data(), large.size(), conversion.spec.c_str(), value);
    out.append(large.data(), static_cast<std::size_t>(length));
}

// The length modifier picks the va_arg type, so the argument is read at the size the caller
// passed; "L" is read like "ll".
void printSigned(std::string& out, ZVConversion const& conversion, ZVArguments& args)
{
    std::string const& length = conversion.length;
    if (length == "l")
        appendPrinted(out, conversion, va_arg(args.list, long));
    else if (length == "ll" || length == "L")
        appendPrinted(out, conversion, va_arg(args.list, long long));
    else if (length == "j")
        appendPrinted(out, conversion, va_arg(args.list, std::intmax_t));
    else if (length == "z")
        appendPrinted(out, conversion, va_arg(args.list, ssize_t));
    else if (length == "t")
        appendPrinted(out, conversion, va_arg(args.list, std::ptrdiff_t));
    else
        appendPrinted(out, conversion, va_arg(args.list, int));
}

void printUnsigned(std::string& out, ZVConversion const& conversion, ZVArguments& args)
{
    std::string const& length = conversion.length;
    if (length == "l")
        appendPrinted(out, conversion, va_arg(args.list, unsigned long));
    else if (length == "ll" || length == "L")
        appendPrinted(out, conversion, va_arg(args.list, unsigned long long));
    else if (length == "j")
        appendPrinted(out, conversion, va_arg(args.list, std::uintmax_t));
    else if (length == "z")
        appendPrinted(out, conversion, va_arg(args.list, std::size_t));
    else if (length == "t")
        appendPrinted(out, conversion, va_arg(args.list, std::ptrdiff_t));
    else
        appendPrinted(out, conversion, va_arg(args.list, unsigned int));
}

void printFloating(std::string& out, ZVConversion const& conversion, ZVArguments& args)
{
    if (conversion.length == "L")
        appendPrinted(out, conversion, va_arg(args.list, long double));
    else
        appendPrinted(out, conversion, va_arg(args.list, double));
}

// The width counts UTF-16 units of the text. For example, "%-5@" with "ab" gives "ab" followed by
// three spaces.
void appendPadded(std::u16string& out, std::u16string const& text, ZVConversion const& conversion)
{
    std::size_t const padding =
        static_cast<std::size_t>(conversion.width) > text.size() ? conversion.width - text.size() : 0;
    if (!conversion.leftAlign)
        out.append(padding, u' ');
    out += text;
    if (conversion.leftAlign)
        out.append(padding, u' ');
}

// Conversions whose text comes from the C library: printed into bytes, then
// read as system text (numbers are ASCII; "%s" and "%c" may not be).
bool printThroughC(std::u16string& out, ZVConversion const& conversion, ZVArguments& args)
{
    std::string printed;
    switch (conversion.conversion) {
    case 'd':
    case 'i':
        printSigned(printed, conversion, args);
        break;
    case 'o':
    case 'u':
    case 'x':
    case 'X':
        printUnsigned(printed, conversion, args);
        break;
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
        printFloating(printed, conversion, args);
        break;
    case 'c':
        appendPrinted(printed, conversion, va_arg(args.list, int));
        break;
    case 'p':
        appendPrinted(printed, conversion, va_arg(args.list, void*));
        break;
    case 's': {
        // A length on "%s", such as "%ls", is refused, which ends formatting at that point. A null
        // pointer prints as "(null)".
        if (!conversion.length.empty())
            return false;
        char const* text = va_arg(args.list, char const*);
        appendPrinted(printed, conversion, text != nullptr ? text : "(null)");
        break;
    }
    default:
        return false;
    }
    // The bytes are read as system text, so a UTF-8 "%s" argument becomes the matching UTF-16.
    zvCFDecodeSystemText(printed.data(), printed.size(), out);
    return true;
}

// False for a conversion this formatter does not know.
bool appendConversion(std::u16string& out, ZVConversion const& conversion, ZVArguments& args)
{
    if (conversion.conversion == '%') {
        out += u'%';
    } else if (conversion.conversion == '@') {
        std::u16string described;
        zvCFDescribe(described, va_arg(args.list, CFTypeRef), 0);
        appendPadded(out, described, conversion);
    } else if (conversion.conversion == 'n') {
        // Never written through: the pointer is consumed and ignored.
        (void)va_arg(args.list, void*);
    } else {
        return printThroughC(out, conversion, args);
    }
    return true;
}

// For example, "a%5db" with 42 copies "a", parses the spec "%5d", appends "   42" and then copies
// "b". For "x%ly", the "l" is read as a length and 'y' as an unknown conversion, so the output is
// "x%ly" followed by the rest of the format as written.
void formatInto(std::u16string& out, std::u16string_view format, ZVArguments& args)
{
    std::size_t at = 0;
    while (at < format.size()) {
        std::size_t const percent = format.find(u'%', at);
        out.append(format.substr(at, percent == std::u16string_view::npos ? format.size() - at : percent - at));
        if (percent == std::u16string_view::npos)
            return;
        at = percent + 1;
        ZVConversion conversion;
        // A cut or unknown conversion ends the formatting: the arguments
        // after it can no longer be told apart. The rest shows as written.
        if (!parseConversion(format, at, conversion, args) || !appendConversion(out, conversion, args)) {
            zvCFAppendASCII(out, conversion.spec);
            out.append(format.substr(std::min(at, format.size())));
            return;
        }
    }
}

// A null or non-string format returns false and leaves out untouched. The copy is ended here, so
// the caller's list stays valid for its own va_end.
bool formatText(std::u16string& out, CFStringRef format, va_list arguments)
{
    ZVCFString const* pattern = zvCFCast<ZVCFString>(format);
    if (pattern == nullptr)
        return false;
    ZVArguments args;
    va_copy(args.list, arguments);
    formatInto(out, pattern->text, args);
    va_end(args.list);
    return true;
}

} // namespace

// The format options are ignored, and a null or non-string format gives null.
CFStringRef CFStringCreateWithFormatAndArguments(CFAllocatorRef, CFDictionaryRef, CFStringRef format, va_list arguments)
{
    std::u16string text;
    if (!formatText(text, format, arguments))
        return nullptr;
    return zvCFStringCreate(std::move(text));
}

CFStringRef CFStringCreateWithFormat(CFAllocatorRef allocator, CFDictionaryRef options, CFStringRef format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    CFStringRef const result = CFStringCreateWithFormatAndArguments(allocator, options, format, arguments);
    va_end(arguments);
    return result;
}

// The formatted text is appended directly to the target's text. textChanged runs afterwards even
// when a non-string format appended nothing.
void CFStringAppendFormat(CFMutableStringRef string, CFDictionaryRef, CFStringRef format, ...)
{
    ZVCFString* target = zvCFCastMutable<ZVCFString>(string, "CFStringAppendFormat");
    if (target == nullptr)
        return;
    va_list arguments;
    va_start(arguments, format);
    formatText(target->text, format, arguments);
    va_end(arguments);
    target->textChanged();
}
