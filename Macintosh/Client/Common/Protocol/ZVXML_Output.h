#pragma once
// Text sinks of the XML element writer (ZVXML_Element). With indenting on,
// every Append is one line: one TAB per open element, the text, a line
// feed; with it off the text goes on unchanged. A sink belongs to one
// thread.
#include "CoreFoundation.h"
#include "zvCFRef.h"

#include <string>

class ZVXML_Output
{
public:
    ZVXML_Output() = default;
    virtual ~ZVXML_Output() = default;
    ZVXML_Output(ZVXML_Output const&) = delete;
    ZVXML_Output& operator=(ZVXML_Output const&) = delete;

    virtual void AppendString(CFStringRef text) = 0;

    void Append(CFStringRef text);
    void IncreaseIndent();
    void DecreaseIndent();

    // Set by the sink's owner after making it; the sink never changes it.
    bool indenting = false;

private:
    std::string m_indentPrefix;
};

// Collects the text into one CFString.
class ZVXML_OutputCFString final : public ZVXML_Output
{
public:
    ZVXML_OutputCFString();

    void AppendString(CFStringRef text) override;
    // Owned by the sink: the caller neither retains nor releases it and does
    // not use it after the sink is gone.
    CFStringRef GetCFString() const { return m_text.get(); }

private:
    zvCFRef<CFMutableStringRef> const m_text;
};

// Prints the text to standard output as ASCII ("?" for other characters);
// for diagnostics only.
class ZVXML_OutputStdio final : public ZVXML_Output
{
public:
    void AppendString(CFStringRef text) override;
};
