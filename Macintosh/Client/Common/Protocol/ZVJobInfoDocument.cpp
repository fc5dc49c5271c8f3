/*
 * Renders the combined job information through ZVXML_Element; the inner scope closes the element
 * before the output's text is copied.
 */
#include "ZVJobInfoDocument.h"

#include "ZVXML_Element.h"
#include "ZVXML_Output.h"

CFStringRef zvCopyJobInfoDocument(CFDictionaryRef combinedJobInfo)
{
    if (combinedJobInfo == nullptr)
        return nullptr;
    ZVXML_OutputCFString out;
    {
        ZVXML_Element const document(out, CFSTR("jobinfo"), combinedJobInfo, CFSTR("item"));
    }
    return CFStringCreateCopy(nullptr, out.GetCFString());
}
