/*
 * Writes a dictionary's XML through an indenting sink, either into a CFString or straight to
 * standard output.
 */
#include "ZVXML_Builder.h"

#include "ZVXML_Element.h"

void ZVXML_Builder::ShowXML(CFDictionaryRef dictionary)
{
    ZVXML_OutputCFString out;
    out.indenting = true;
    ZVXML_Element const written(out, nullptr, dictionary, nullptr);
    CFShow(out.GetCFString());
}

void ZVXML_Builder::PrintXML(CFDictionaryRef dictionary)
{
    ZVXML_OutputStdio out;
    out.indenting = true;
    // The element writes everything while it is constructed.
    ZVXML_Element const written(out, nullptr, dictionary, nullptr);
}
