/*
 * Turns libxml2 content callbacks into calls on a ZVCFXMLContentIf. A ZVContentRelay is made per
 * read, passes itself as the parser's state and gets it back in each static callback. The
 * callbacks merge character pieces into one pending run, which an element start, element end,
 * comment, processing instruction or entity reference flushes first. The relay also counts open
 * elements and stops the parser at the nesting limit.
 */
#include "zvCFXMLContent.h"
#include "Internal/CFXMLParse.h"

#include <string>

namespace {

std::string_view textOf(xmlChar const* text)
{
    // A null name becomes an empty view rather than a view over null.
    return text != nullptr ? std::string_view(reinterpret_cast<char const*>(text)) : std::string_view();
}

// Hands the parser's content events on. Text arrives in pieces (around
// entities, at buffer ends) and is kept until the next other event, so that
// adjacent text is one run.
class ZVContentRelay
{
public:
    explicit ZVContentRelay(ZVCFXMLContentIf& content) : m_content(content) {}
    ZVContentRelay(ZVContentRelay const&) = delete;
    ZVContentRelay& operator=(ZVContentRelay const&) = delete;

    bool read(UInt8 const* bytes, std::size_t length)
    {
        // One callback table serves every read, since each callback finds its relay through the
        // parser context; it holds only static functions and needs no per-read data.
        static ZVCFXMLContentHandler const handler = {startElement, endElement, characters, comment,
                                                      instruction,  reference,  nullptr};
        std::string error;
        return zvCFParseXMLContent(bytes, length, handler, this, error);
    }

private:
    // Recovers the relay that read() passed to zvCFParseXMLContent as its state; every callback
    // does nothing when this gives null.
    static ZVContentRelay* of(void* ctx) { return static_cast<ZVContentRelay*>(zvCFXMLContentState(ctx)); }

    static void startElement(void* ctx, xmlChar const* localName, xmlChar const*, xmlChar const*, int, xmlChar const**,
                             int, int, xmlChar const**)
    {
        ZVContentRelay* const relay = of(ctx);
        if (relay == nullptr)
            return;
        // Text before the tag is handed on first, so the reader sees it in document order.
        relay->endRun();
        // The check comes before the increment, so an element that would be one level deeper than
        // the limit stops the parse and is never passed on.
        if (relay->m_depth >= kZVCFMaxNesting) {
            xmlStopParser(static_cast<xmlParserCtxtPtr>(ctx));
            return;
        }
        ++relay->m_depth;
        relay->m_content.startElement(textOf(localName));
    }

    static void endElement(void* ctx, xmlChar const*, xmlChar const*, xmlChar const*)
    {
        if (ZVContentRelay* const relay = of(ctx)) {
            relay->endRun();
            // Undoes the increment of the matching startElement, so depth counts only open
            // elements.
            --relay->m_depth;
            relay->m_content.endElement();
        }
    }

    static void characters(void* ctx, xmlChar const* text, int length)
    {
        // The piece is not null-terminated; its length bounds it, and it is appended to the
        // pending run rather than sent at once.
        if (ZVContentRelay* const relay = of(ctx))
            relay->m_run.append(reinterpret_cast<char const*>(text), static_cast<std::size_t>(length));
    }

    static void comment(void* ctx, xmlChar const*) { endRunOf(ctx); }
    static void instruction(void* ctx, xmlChar const*, xmlChar const*) { endRunOf(ctx); }
    static void reference(void* ctx, xmlChar const*) { endRunOf(ctx); }

    static void endRunOf(void* ctx)
    {
        if (ZVContentRelay* const relay = of(ctx))
            relay->endRun();
    }

    void endRun()
    {
        if (m_run.empty())
            return;
        m_content.text(m_run);
        m_run.clear();
    }

    ZVCFXMLContentIf& m_content;
    std::string m_run;
    int m_depth = 0;
};

} // namespace

bool zvCFReadXMLContent(UInt8 const* bytes, std::size_t length, ZVCFXMLContentIf& content)
{
    // Empty data gives false without starting the parser.
    return length != 0 && ZVContentRelay(content).read(bytes, length);
}
