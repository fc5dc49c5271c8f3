#pragma once
// A read-only XML tree for reply documents: CFTree nodes, each carrying a
// CFXMLNode (its kind and its text). The data is parsed with the layer's
// safe settings (no DTD, no entity expansion, no network, elements nested
// deeper than 128 refused); the five predefined entities and character
// references are resolved into the text, CDATA sections read as text, and
// adjacent text is one node. Other entity references stay nodes of their
// own kind, never expanded.
//
// A tree owns its children; CFTreeGetParent of a child whose tree was
// released gives null. Trees are not modified after creation, so reading
// one from several threads is safe. Equal element names, and equal short
// texts, of one document may share one (immutable) CFXMLNode.
#include "CFBase.h"

typedef struct ZVCFTree* CFTreeRef;
typedef CFTreeRef CFXMLTreeRef;
typedef const struct ZVCFXMLNode* CFXMLNodeRef;

enum CFXMLNodeTypeCode : CFIndex
{
    kCFXMLNodeTypeDocument = 1,
    kCFXMLNodeTypeElement = 2,
    kCFXMLNodeTypeProcessingInstruction = 4,
    kCFXMLNodeTypeComment = 5,
    kCFXMLNodeTypeText = 6,
    kCFXMLNodeTypeEntityReference = 10,
    kCFXMLNodeTypeDocumentType = 11,
    kCFXMLNodeTypeWhitespace = 12
};

enum : CFOptionFlags
{
    kCFXMLParserNoOptions = 0,
    // Leaves out the document type, comments and processing instructions.
    kCFXMLParserSkipMetaData = 1UL << 1,
    // Leaves out text that is only whitespace.
    kCFXMLParserSkipWhitespace = 1UL << 3,
    kCFXMLParserAllOptions = 0x00FFFFFF
};

// The document node's tree, or null for data that does not parse. The
// source URL and the node version are not used.
CFXMLTreeRef CFXMLTreeCreateFromData(CFAllocatorRef, CFDataRef xmlData, CFURLRef dataSource, CFOptionFlags parseOptions,
                                     CFIndex versionOfNodes);
CFXMLNodeRef CFXMLTreeGetNode(CFXMLTreeRef tree);

CFTypeID CFTreeGetTypeID();
CFIndex CFTreeGetChildCount(CFTreeRef tree);
// Walks the children up to index (children are linked, not indexed).
CFTreeRef CFTreeGetChildAtIndex(CFTreeRef tree, CFIndex index);
CFTreeRef CFTreeGetFirstChild(CFTreeRef tree);
CFTreeRef CFTreeGetNextSibling(CFTreeRef tree);
CFTreeRef CFTreeGetParent(CFTreeRef tree);

CFTypeID CFXMLNodeGetTypeID();
CFXMLNodeTypeCode CFXMLNodeGetTypeCode(CFXMLNodeRef node);
// Element: its name; text, whitespace and comment: the text; processing
// instruction: its target; entity reference and document type: the name;
// document: empty.
CFStringRef CFXMLNodeGetString(CFXMLNodeRef node);
