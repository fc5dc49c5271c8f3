#include "Internal/CFXMLParse.h"

#include <libxml/parser.h>

#include <climits>
#include <mutex>

namespace {

// A parser context per thread, reset by each parse: making one costs more
// than parsing a small frame.
class ZVParserContext
{
public:
    ZVParserContext() : context_(xmlNewParserCtxt()) {}
    ZVParserContext(ZVParserContext const&) = delete;
    ZVParserContext& operator=(ZVParserContext const&) = delete;
    ~ZVParserContext() { xmlFreeParserCtxt(context_); }
    xmlParserCtxtPtr get() const { return context_; }

private:
    xmlParserCtxtPtr const context_;
};

} // namespace

xmlDocPtr zvCFParseXML(UInt8 const* bytes, std::size_t length, std::string& error)
{
    static std::once_flag initialised;
    std::call_once(initialised, xmlInitParser);
    if (length > INT_MAX) {
        error = "document too large";
        return nullptr;
    }
    thread_local ZVParserContext threadContext;
    xmlParserCtxtPtr const context = threadContext.get();
    if (context == nullptr) {
        error = "out of memory";
        return nullptr;
    }
    // Deliberately absent: XML_PARSE_DTDLOAD, XML_PARSE_NOENT, XML_PARSE_HUGE.
    int const options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;
    xmlDocPtr document = xmlCtxtReadMemory(context, reinterpret_cast<char const*>(bytes), static_cast<int>(length),
                                           nullptr, nullptr, options);
    if (document == nullptr || !context->wellFormed) {
        xmlErrorPtr const last = xmlCtxtGetLastError(context);
        error = "line " + std::to_string(last != nullptr ? last->line : 0) + ": " +
            (last != nullptr && last->message != nullptr ? last->message : "not well-formed XML");
        while (!error.empty() && error.back() == '\n')
            error.pop_back();
        xmlFreeDoc(document);
        document = nullptr;
    }
    return document;
}
