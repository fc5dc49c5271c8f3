/*
 * Formats each appended piece as one line when indenting is on, then passes it to the subclass's
 * AppendString, which either gathers it into one CFString or prints it as ASCII.
 */
#include "ZVXML_Output.h"

#include "zvCFRef.h"

#include <cstdio>
#include <vector>

void ZVXML_Output::Append(CFStringRef text)
{
    if (!indenting) {
        AppendString(text);
        return;
    }
    // The TAB prefix goes in as a C string: with two elements open the line is two TABs, the text,
    // then a line feed.
    zvCFRef const line(zvCFAssume,
                       CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%s%@\n"), m_indentPrefix.c_str(), text));
    AppendString(line.get());
}

void ZVXML_Output::IncreaseIndent()
{
    m_indentPrefix.push_back('\t');
}

void ZVXML_Output::DecreaseIndent()
{
    // An unmatched decrease leaves the prefix empty instead of going below zero.
    if (!m_indentPrefix.empty())
        m_indentPrefix.pop_back();
}

ZVXML_OutputCFString::ZVXML_OutputCFString() : m_text(zvCFAssume, CFStringCreateMutable(nullptr, 0)) {}

void ZVXML_OutputCFString::AppendString(CFStringRef text)
{
    CFStringAppend(m_text.get(), text);
}

void ZVXML_OutputStdio::AppendString(CFStringRef text)
{
    CFIndex const length = CFStringGetLength(text);
    // Twice the characters: room for the surrogate pairs that each become
    // one loss byte, and for the NUL.
    std::vector<UInt8> buffer(static_cast<std::size_t>(2 * length + 1), 0);
    CFIndex used = 0;
    // One byte less than the buffer is offered, so the last zero stays and fputs finds the end of
    // the text.
    CFStringGetBytes(text, CFRangeMake(0, length), kCFStringEncodingASCII, '?', false, buffer.data(),
                     static_cast<CFIndex>(buffer.size()) - 1, &used);
    std::fputs(reinterpret_cast<char const*>(buffer.data()), stdout);
}
