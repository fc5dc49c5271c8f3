#pragma once
// The one place where the layer hands XML to libxml2. Documents come from
// outside (pipe frames, server replies, preference files), so the parser
// loads no DTD, substitutes no entities (references stay reference nodes,
// which the readers refuse) and never touches the network; its messages are
// kept for the caller instead of being printed. Thread-safe.
#include "CFBase.h"

#include <libxml/tree.h>

#include <string>

// Containers (property-list dicts and arrays, XML elements) nested deeper
// than this are refused, so that no reader recurses without bound.
inline constexpr int kZVCFMaxNesting = 128;

// The parsed document (the caller frees it with xmlFreeDoc), or null with a
// reason in error.
xmlDocPtr zvCFParseXML(UInt8 const* bytes, std::size_t length, std::string& error);
