#pragma once
// Reads an XML document as a stream of its content, for readers that build
// their own structure from it without a tree in between. The data is parsed
// with the layer's safe settings (no DTD, no entity expansion, no network,
// elements nested deeper than 128 refused); the five predefined entities and
// character references are resolved into the text and CDATA sections read
// as text. Text arrives in runs: adjacent text is one run, and a comment,
// processing instruction or entity reference between two pieces of text
// ends the one before it; whitespace-only runs are passed on too. Comments,
// processing instructions, entity references and the document type are not
// passed on. Names and texts are UTF-8, valid only during the call.
//
// The calls come on the caller's thread, in document order; when the data
// does not parse they may stop anywhere, so the reader keeps nothing it
// built from a failed read.
#include "CFBase.h"

#include <cstddef>
#include <string_view>

class ZVCFXMLContentIf
{
public:
    virtual void startElement(std::string_view name) = 0;
    virtual void endElement() = 0;
    virtual void text(std::string_view run) = 0;

protected:
    ~ZVCFXMLContentIf() = default;
};

// False when the data is empty, does not parse or nests too deep.
bool zvCFReadXMLContent(UInt8 const* bytes, std::size_t length, ZVCFXMLContentIf& content);
