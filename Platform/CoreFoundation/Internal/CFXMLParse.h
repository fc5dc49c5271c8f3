#pragma once
// The one place where the layer hands XML to libxml2. Documents come from
// outside (pipe frames, server replies, preference files), so the parser
// loads no DTD, substitutes no entities (references stay reference nodes,
// which the readers refuse) and never touches the network; its messages are
// kept for the caller instead of being printed. Thread-safe.
#include "CFBase.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <string>

// Containers (property-list dicts and arrays, XML elements) nested deeper
// than this are refused, so that no reader recurses without bound.
inline constexpr int kZVCFMaxNesting = 128;

// The parsed document (the caller frees it with xmlFreeDoc), or null with a
// reason in error.
xmlDocPtr zvCFParseXML(UInt8 const* bytes, std::size_t length, std::string& error);

// The content callbacks of a streaming parse; each receives the parser
// context as ctx (see zvCFXMLContentState). characters
// also receives ignorable whitespace; internalSubset is called after
// libxml2 has taken the document type in (so that entity references are
// recognised, never expanded). Any member may be null.
struct ZVCFXMLContentHandler
{
    startElementNsSAX2Func startElement;
    endElementNsSAX2Func endElement;
    charactersSAXFunc characters;
    commentSAXFunc comment;
    processingInstructionSAXFunc processingInstruction;
    referenceSAXFunc reference;
    internalSubsetSAXFunc internalSubset;
};

// Parses with the same settings as zvCFParseXML without building a document
// tree; false with a reason in error when the text is not well-formed or a
// callback stopped the parser (xmlStopParser).
bool zvCFParseXMLContent(UInt8 const* bytes, std::size_t length, ZVCFXMLContentHandler const& handler, void* state,
                         std::string& error);
// Inside a callback: the state given to zvCFParseXMLContent, or null for
// events that are not the document's own content (ignore those).
void* zvCFXMLContentState(void* ctx);
