/*
 * Builds a read-only CF tree from XML data by feeding the parser's streamed content events into
 * ZVTreeBuilder, which keeps a stack of open tree nodes and appends each new node to the one on
 * top. Text events are buffered and become a text or whitespace node only when some other event
 * arrives. Element names and short texts come from per-parse caches, so equal strings share one
 * node. Each ZVCFTree owns its children through a sibling chain, and the public getters only read
 * fields, giving null or zero when zvCFCast gives null.
 */
#include "CFXMLTree.h"
#include "CFData.h"
#include "Internal/CFObject.h"
#include "Internal/CFText.h"
#include "Internal/CFXMLParse.h"
#include "zvCFRef.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct ZVCFXMLNode final : ZVCFObject
{
    static constexpr CFTypeID kType = kZVCFTypeXMLNode;
    // The string is created once here and never changed afterwards, which is what lets one node
    // sit at many places in a tree.
    ZVCFXMLNode(CFXMLNodeTypeCode nodeType, std::u16string text)
        : ZVCFObject(kType, false, false), code(nodeType), string(zvCFAssume, zvCFStringCreate(std::move(text)))
    {
    }
    void describe(std::u16string& out, int indent) const override { zvCFDescribe(out, string.get(), indent); }

    CFXMLNodeTypeCode const code;
    zvCFRef<CFStringRef> const string;
};

struct ZVCFTree final : ZVCFObject
{
    static constexpr CFTypeID kType = kZVCFTypeTree;
    explicit ZVCFTree(ZVCFXMLNode* content) : ZVCFObject(kType, false, false), node(zvCFAssume, content) {}
    // The children are released in a loop: an owner in each sibling link
    // would release a long list by recursion as deep as the list is long.
    ~ZVCFTree() override
    {
        for (ZVCFTree* child = firstChild; child != nullptr;) {
            // The next sibling is saved before CFRelease, because the release may destroy child.
            // The links are cleared first, so a child that is still held elsewhere reports no
            // parent.
            ZVCFTree* const next = child->nextSibling;
            child->parent = nullptr;
            child->nextSibling = nullptr;
            CFRelease(child);
            child = next;
        }
    }
    void describe(std::u16string& out, int indent) const override
    {
        zvCFAppendASCII(out, "<CFTree ");
        node.get()->describe(out, indent);
        out += u'>';
    }

    // Appending is constant time through lastChild, and the tree takes over the reference the
    // child arrived with. For example, appending A to an empty tree sets firstChild and lastChild
    // to A and the count to 1; appending B then sets A's nextSibling and lastChild to B and the
    // count to 2.
    void append(ZVCFTree* child)
    {
        child->parent = this;
        (lastChild != nullptr ? lastChild->nextSibling : firstChild) = child;
        lastChild = child;
        ++childCount;
    }

    zvCFRef<ZVCFXMLNode*> const node;
    // Children are linked, as a tree is walked child by child: a reply with
    // thousands of siblings needs no large block that way.
    ZVCFTree* parent = nullptr;
    ZVCFTree* firstChild = nullptr;
    ZVCFTree* lastChild = nullptr;
    ZVCFTree* nextSibling = nullptr;
    CFIndex childCount = 0;
};

namespace {

bool isWhitespace(std::string_view text)
{
    // Text with no characters at all also counts as whitespace, because the search returns npos.
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

std::u16string unitsOf(std::string_view text)
{
    std::u16string units;
    zvCFDecodeSystemText(text.data(), text.size(), units);
    return units;
}

std::string_view textOf(xmlChar const* text)
{
    return text != nullptr ? std::string_view(reinterpret_cast<char const*>(text)) : std::string_view();
}

// One node for all equal texts of one kind within one parse: nodes are
// immutable, and replies repeat a few element names, and short values
// (codes, flags, ports), thousands of times. Holds one reference to each.
class ZVCFSharedNodes
{
public:
    explicit ZVCFSharedNodes(CFXMLNodeTypeCode code) : m_code(code) {}
    ZVCFSharedNodes(ZVCFSharedNodes const&) = delete;
    ZVCFSharedNodes& operator=(ZVCFSharedNodes const&) = delete;

    // A new reference to the node for text.
    ZVCFXMLNode* node(std::string_view text)
    {
        // The transparent Hash together with equal_to<> lets a string_view find an entry without
        // building a std::string; only a miss copies the text into a key.
        auto found = m_nodes.find(text);
        if (found == m_nodes.end())
            found =
                m_nodes.emplace(std::string(text), zvCFRef(zvCFAssume, new ZVCFXMLNode(m_code, unitsOf(text)))).first;
        // The map keeps its own reference and the caller gets a second one, so the node stays
        // alive in the tree after the cache is destroyed.
        CFRetain(found->second.get());
        return found->second.get();
    }

private:
    struct Hash
    {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };

    CFXMLNodeTypeCode const m_code;
    std::unordered_map<std::string, zvCFRef<ZVCFXMLNode*>, Hash, std::equal_to<>> m_nodes;
};

// Builds the tree from the parser's content events, without a libxml2
// document tree in between. Text arrives in pieces (around entities, at
// buffer ends) and is kept until the next other event, so adjacent text is
// one node.
class ZVTreeBuilder
{
public:
    explicit ZVTreeBuilder(CFOptionFlags options)
        : m_skipMetaData((options & kCFXMLParserSkipMetaData) != 0),
          m_skipWhitespace((options & kCFXMLParserSkipWhitespace) != 0),
          m_document(zvCFAssume, new ZVCFTree(new ZVCFXMLNode(kCFXMLNodeTypeDocument, u"")))
    {
        // The document is the bottom entry of m_open, so top-level comments and text attach to it,
        // and endElement pops only elements.
        m_open.push_back(m_document.get());
    }
    ZVTreeBuilder(ZVTreeBuilder const&) = delete;
    ZVTreeBuilder& operator=(ZVTreeBuilder const&) = delete;

    // The document's tree, or null when the data does not parse or elements
    // nest too deep.
    ZVCFTree* build(UInt8 const* bytes, std::size_t length)
    {
        static ZVCFXMLContentHandler const handler = {startElement, endElement, characters,  comment,
                                                      instruction,  reference,  documentType};
        std::string error;
        if (!zvCFParseXMLContent(bytes, length, handler, this, error))
            return nullptr;
        // On success the builder's own reference goes away when the builder is destroyed, which
        // leaves the caller holding exactly this retain. On failure, any partial tree is freed
        // along with the builder.
        ZVCFTree* const root = m_document.get();
        CFRetain(root);
        return root;
    }

private:
    static ZVTreeBuilder* of(void* ctx) { return static_cast<ZVTreeBuilder*>(zvCFXMLContentState(ctx)); }

    static void startElement(void* ctx, xmlChar const* localName, xmlChar const*, xmlChar const*, int, xmlChar const**,
                             int, int, xmlChar const**)
    {
        ZVTreeBuilder* const builder = of(ctx);
        // A null state marks an event that is not the document's own content, so it is ignored.
        if (builder == nullptr)
            return;
        builder->flushText();
        // The document node counts toward m_open, so 128 open elements make the size 129. The
        // 129th nested element then stops the parser, and build returns null.
        if (builder->m_open.size() > static_cast<std::size_t>(kZVCFMaxNesting)) {
            xmlStopParser(static_cast<xmlParserCtxtPtr>(ctx));
            return;
        }
        builder->m_open.push_back(builder->add(builder->m_names.node(textOf(localName))));
    }

    static void endElement(void* ctx, xmlChar const*, xmlChar const*, xmlChar const*)
    {
        if (ZVTreeBuilder* const builder = of(ctx)) {
            builder->flushText();
            builder->m_open.pop_back();
        }
    }

    static void characters(void* ctx, xmlChar const* text, int length)
    {
        // Pieces of text are only gathered here; the node is made in flushText.
        if (ZVTreeBuilder* const builder = of(ctx))
            builder->m_text.append(reinterpret_cast<char const*>(text), static_cast<std::size_t>(length));
    }

    static void comment(void* ctx, xmlChar const* text) { addMeta(ctx, kCFXMLNodeTypeComment, text); }
    static void instruction(void* ctx, xmlChar const* target, xmlChar const*)
    {
        addMeta(ctx, kCFXMLNodeTypeProcessingInstruction, target);
    }
    static void documentType(void* ctx, xmlChar const* name, xmlChar const*, xmlChar const*)
    {
        addMeta(ctx, kCFXMLNodeTypeDocumentType, name);
    }

    static void reference(void* ctx, xmlChar const* name)
    {
        if (ZVTreeBuilder* const builder = of(ctx)) {
            builder->flushText();
            // Entity references never go through a cache, so each one gets a node of its own.
            builder->add(new ZVCFXMLNode(kCFXMLNodeTypeEntityReference, unitsOf(textOf(name))));
        }
    }

    static void addMeta(void* ctx, CFXMLNodeTypeCode code, xmlChar const* text)
    {
        ZVTreeBuilder* const builder = of(ctx);
        if (builder == nullptr)
            return;
        // Pending text is flushed even when metadata is skipped, so "A<!--c-->B" still gives two
        // text nodes, A and B.
        builder->flushText();
        if (!builder->m_skipMetaData)
            builder->add(new ZVCFXMLNode(code, unitsOf(textOf(text))));
    }

    // Adopts the node's reference.
    ZVCFTree* add(ZVCFXMLNode* node)
    {
        // The new tree adopts the node's reference, and the parent's destructor releases the
        // tree's own reference.
        auto const child = new ZVCFTree(node);
        m_open.back()->append(child);
        return child;
    }

    void flushText()
    {
        if (m_text.empty())
            return;
        // The size limit is in bytes, not UTF-16 units: "abc" (3 bytes) uses the shared node,
        // while a 9-byte text gets a new node. "  \n" becomes a whitespace node unless the
        // whitespace option is set.
        if (!isWhitespace(m_text))
            add(m_text.size() <= kSharedTextBytes ? m_shortTexts.node(m_text)
                                                  : new ZVCFXMLNode(kCFXMLNodeTypeText, unitsOf(m_text)));
        else if (!m_skipWhitespace)
            add(new ZVCFXMLNode(kCFXMLNodeTypeWhitespace, unitsOf(m_text)));
        // Clearing the text ensures the next event starts a fresh node and nothing is emitted
        // twice.
        m_text.clear();
    }

    // Longer texts rarely repeat; sharing them would only cost lookups.
    static constexpr std::size_t kSharedTextBytes = 8;

    bool const m_skipMetaData;
    bool const m_skipWhitespace;
    zvCFRef<ZVCFTree*> const m_document;
    // The document node, then every element still open.
    std::vector<ZVCFTree*> m_open;
    std::string m_text;
    ZVCFSharedNodes m_names{kCFXMLNodeTypeElement};
    ZVCFSharedNodes m_shortTexts{kCFXMLNodeTypeText};
};

} // namespace

CFXMLTreeRef CFXMLTreeCreateFromData(CFAllocatorRef, CFDataRef xmlData, CFURLRef, CFOptionFlags parseOptions, CFIndex)
{
    CFIndex const length = CFDataGetLength(xmlData);
    // Empty data is never handed to the parser and gives null right away.
    if (length == 0)
        return nullptr;
    // The builder is a temporary, so its caches and its own document reference go away once build
    // returns.
    return ZVTreeBuilder(parseOptions).build(CFDataGetBytePtr(xmlData), static_cast<std::size_t>(length));
}

CFXMLNodeRef CFXMLTreeGetNode(CFXMLTreeRef tree)
{
    ZVCFTree const* source = zvCFCast<ZVCFTree>(tree);
    return source != nullptr ? source->node.get() : nullptr;
}

CFTypeID CFTreeGetTypeID()
{
    return kZVCFTypeTree;
}

CFIndex CFTreeGetChildCount(CFTreeRef tree)
{
    ZVCFTree const* source = zvCFCast<ZVCFTree>(tree);
    // childCount is kept up to date by append, so counting needs no walk.
    return source != nullptr ? source->childCount : 0;
}

CFTreeRef CFTreeGetChildAtIndex(CFTreeRef tree, CFIndex index)
{
    // A negative index gives null. An index at or past the count walks off the end of the chain:
    // with two children, index 2 takes two steps from the first child and reaches null.
    CFTreeRef child = index >= 0 ? CFTreeGetFirstChild(tree) : nullptr;
    for (; child != nullptr && index > 0; --index)
        child = child->nextSibling;
    return child;
}

CFTreeRef CFTreeGetFirstChild(CFTreeRef tree)
{
    ZVCFTree const* source = zvCFCast<ZVCFTree>(tree);
    return source != nullptr ? source->firstChild : nullptr;
}

CFTreeRef CFTreeGetNextSibling(CFTreeRef tree)
{
    ZVCFTree const* source = zvCFCast<ZVCFTree>(tree);
    return source != nullptr ? source->nextSibling : nullptr;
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
    // 0 matches none of the declared type codes, so it marks a ref that zvCFCast did not accept.
    return source != nullptr ? source->code : static_cast<CFXMLNodeTypeCode>(0);
}

CFStringRef CFXMLNodeGetString(CFXMLNodeRef node)
{
    ZVCFXMLNode const* source = zvCFCast<ZVCFXMLNode>(node);
    return source != nullptr ? source->string.get() : nullptr;
}
