#include "CFXMLTree.h"
#include "CFData.h"
#include "Internal/CFObject.h"
#include "Internal/CFText.h"
#include "Internal/CFXMLParse.h"

#include <cstring>
#include <unordered_map>

struct ZVCFXMLNode final : ZVCFObject
{
    static constexpr CFTypeID kType = kZVCFTypeXMLNode;
    ZVCFXMLNode(CFXMLNodeTypeCode nodeType, std::u16string text)
        : ZVCFObject(kType, false, false), code(nodeType), string(zvCFStringCreate(std::move(text)))
    {}
    ~ZVCFXMLNode() override { CFRelease(string); }
    void describe(std::u16string& out, int indent) const override { zvCFDescribe(out, string, indent); }

    CFXMLNodeTypeCode const code;
    CFStringRef const string;
};

struct ZVCFTree final : ZVCFObject
{
    static constexpr CFTypeID kType = kZVCFTypeTree;
    explicit ZVCFTree(ZVCFXMLNode* content) : ZVCFObject(kType, false, false), node(content) {}
    ~ZVCFTree() override
    {
        for (ZVCFTree* child : children) {
            child->parent = nullptr;
            CFRelease(child);
        }
        CFRelease(node);
    }
    void describe(std::u16string& out, int indent) const override
    {
        zvCFAppendASCII(out, "<CFTree ");
        node->describe(out, indent);
        out += u'>';
    }

    ZVCFXMLNode* const node;
    ZVCFTree* parent = nullptr;
    std::size_t index = 0;
    std::vector<ZVCFTree*> children;
};

namespace {

bool isWhitespace(char const* text)
{
    return std::strspn(text, " \t\r\n") == std::strlen(text);
}

std::u16string unitsOf(xmlChar const* text)
{
    std::u16string units;
    if (text != nullptr)
        zvCFDecodeSystemText(reinterpret_cast<char const*>(text), std::strlen(reinterpret_cast<char const*>(text)),
                             units);
    return units;
}

// Holds one reference to each node it keeps.
class ZVCFNodeCache : public std::unordered_map<xmlChar const*, ZVCFXMLNode*>
{
public:
    ~ZVCFNodeCache()
    {
        for (auto const& [name, node] : *this)
            CFRelease(node);
    }
};

class ZVTreeBuilder
{
public:
    explicit ZVTreeBuilder(CFOptionFlags options)
        : skipMetaData_((options & kCFXMLParserSkipMetaData) != 0),
          skipWhitespace_((options & kCFXMLParserSkipWhitespace) != 0)
    {}

    // The document's tree, or null when elements nest too deep.
    ZVCFTree* build(xmlDoc const* document)
    {
        auto root = new ZVCFTree(new ZVCFXMLNode(kCFXMLNodeTypeDocument, u""));
        if (addChildren(*root, document->children, 0))
            return root;
        CFRelease(root);
        return nullptr;
    }

private:
    bool addChildren(ZVCFTree& parent, xmlNode const* first, int depth)
    {
        if (depth > kZVCFMaxNesting)
            return false;
        std::size_t count = 0;
        for (xmlNode const* node = first; node != nullptr; node = node->next)
            ++count;
        parent.children.reserve(count);
        for (xmlNode const* node = first; node != nullptr; node = node->next) {
            CFXMLNodeTypeCode code;
            if (!kindOf(node, code))
                continue;
            auto child = new ZVCFTree(code == kCFXMLNodeTypeElement ? elementNode(node->name) : contentNode(node, code));
            child->parent = &parent;
            child->index = parent.children.size();
            parent.children.push_back(child);
            if (code == kCFXMLNodeTypeElement && !addChildren(*child, node->children, depth + 1))
                return false;
        }
        return true;
    }

    ZVCFXMLNode* contentNode(xmlNode const* node, CFXMLNodeTypeCode code) const
    {
        bool const hasContent =
            code == kCFXMLNodeTypeText || code == kCFXMLNodeTypeWhitespace || code == kCFXMLNodeTypeComment;
        return new ZVCFXMLNode(code, unitsOf(hasContent ? node->content : node->name));
    }

    // Element nodes are immutable, so one node serves every element of a
    // name: replies repeat a few names thousands of times. libxml2 keeps
    // each name once per document, so its address is the name.
    ZVCFXMLNode* elementNode(xmlChar const* name)
    {
        auto [entry, added] = elementNodes_.try_emplace(name, nullptr);
        if (added)
            entry->second = new ZVCFXMLNode(kCFXMLNodeTypeElement, unitsOf(name));
        CFRetain(entry->second);
        return entry->second;
    }

    // The kind a libxml2 node becomes; false for nodes left out.
    bool kindOf(xmlNode const* node, CFXMLNodeTypeCode& code) const
    {
        switch (node->type) {
        case XML_ELEMENT_NODE: code = kCFXMLNodeTypeElement; return true;
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
            code = isWhitespace(reinterpret_cast<char const*>(node->content)) ? kCFXMLNodeTypeWhitespace
                                                                              : kCFXMLNodeTypeText;
            return code == kCFXMLNodeTypeText || !skipWhitespace_;
        case XML_ENTITY_REF_NODE: code = kCFXMLNodeTypeEntityReference; return true;
        case XML_COMMENT_NODE: code = kCFXMLNodeTypeComment; return !skipMetaData_;
        case XML_PI_NODE: code = kCFXMLNodeTypeProcessingInstruction; return !skipMetaData_;
        case XML_DTD_NODE: code = kCFXMLNodeTypeDocumentType; return !skipMetaData_;
        default: return false;
        }
    }

    bool const skipMetaData_;
    bool const skipWhitespace_;
    ZVCFNodeCache elementNodes_;
};

} // namespace

CFXMLTreeRef CFXMLTreeCreateFromData(CFAllocatorRef, CFDataRef xmlData, CFURLRef, CFOptionFlags parseOptions, CFIndex)
{
    std::string error;
    CFIndex const length = CFDataGetLength(xmlData);
    if (length == 0)
        return nullptr;
    xmlDocPtr const document = zvCFParseXML(CFDataGetBytePtr(xmlData), static_cast<std::size_t>(length), error);
    if (document == nullptr)
        return nullptr;
    ZVCFTree* tree = ZVTreeBuilder(parseOptions).build(document);
    xmlFreeDoc(document);
    return tree;
}

CFXMLNodeRef CFXMLTreeGetNode(CFXMLTreeRef tree)
{
    ZVCFTree const* source = zvCFCast<ZVCFTree>(tree);
    return source != nullptr ? source->node : nullptr;
}

CFTypeID CFTreeGetTypeID()
{
    return kZVCFTypeTree;
}

CFIndex CFTreeGetChildCount(CFTreeRef tree)
{
    ZVCFTree const* source = zvCFCast<ZVCFTree>(tree);
    return source != nullptr ? static_cast<CFIndex>(source->children.size()) : 0;
}

CFTreeRef CFTreeGetChildAtIndex(CFTreeRef tree, CFIndex index)
{
    ZVCFTree const* source = zvCFCast<ZVCFTree>(tree);
    if (source == nullptr || index < 0 || index >= static_cast<CFIndex>(source->children.size()))
        return nullptr;
    return source->children[static_cast<std::size_t>(index)];
}

CFTreeRef CFTreeGetFirstChild(CFTreeRef tree)
{
    return CFTreeGetChildAtIndex(tree, 0);
}

CFTreeRef CFTreeGetNextSibling(CFTreeRef tree)
{
    ZVCFTree const* source = zvCFCast<ZVCFTree>(tree);
    if (source == nullptr || source->parent == nullptr)
        return nullptr;
    return CFTreeGetChildAtIndex(source->parent, static_cast<CFIndex>(source->index) + 1);
}

CFTreeRef CFTreeGetParent(CFTreeRef tree)
{
    ZVCFTree const* source = zvCFCast<ZVCFTree>(tree);
    return source != nullptr ? source->parent : nullptr;
}

CFTypeID CFXMLNodeGetTypeID()
{
    return kZVCFTypeXMLNode;
}

CFXMLNodeTypeCode CFXMLNodeGetTypeCode(CFXMLNodeRef node)
{
    ZVCFXMLNode const* source = zvCFCast<ZVCFXMLNode>(node);
    return source != nullptr ? source->code : static_cast<CFXMLNodeTypeCode>(0);
}

CFStringRef CFXMLNodeGetString(CFXMLNodeRef node)
{
    ZVCFXMLNode const* source = zvCFCast<ZVCFXMLNode>(node);
    return source != nullptr ? source->string : nullptr;
}
