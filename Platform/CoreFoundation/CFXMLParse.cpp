#include "Internal/CFXMLParse.h"

#include <libxml/SAX2.h>
#include <libxml/xmlerror.h>

#include <climits>
#include <mutex>

namespace {

// A parser context per thread, reset by each parse: making one costs more
// than parsing a small frame. Its dictionary keeps every name the context
// has read, across parses, so a context that has read many different names
// (a long list names each item apart) or long ones is made anew: kept, it
// would grow without end, slow down every lookup in it, and at libxml2's
// limit on its size refuse every later document.
class ZVParserContext
{
public:
    ZVParserContext() = default;
    ZVParserContext(ZVParserContext const&) = delete;
    ZVParserContext& operator=(ZVParserContext const&) = delete;
    ~ZVParserContext() { xmlFreeParserCtxt(m_context); }

    // Null when there is no memory for one.
    xmlParserCtxtPtr get()
    {
        if (m_context == nullptr)
            m_context = xmlNewParserCtxt();
        return m_context;
    }

    // The context keeps its copy of the input until it is reset. Reset at
    // once, that large block goes back while little else is free; left for
    // the next parse, its return makes the allocator sort through everything
    // the caller has freed meanwhile.
    void releaseInput()
    {
        xmlCtxtReset(m_context);
        if (xmlDictSize(m_context->dict) > kMostNamesKept || xmlDictGetUsage(m_context->dict) > kMostNameBytesKept) {
            xmlFreeParserCtxt(m_context);
            m_context = nullptr;
        }
    }

private:
    // Far more than the names of every service's replies together.
    static constexpr int kMostNamesKept = 4096;
    static constexpr std::size_t kMostNameBytesKept = 256 * 1024;

    xmlParserCtxtPtr m_context = nullptr;
};

// Deliberately absent: XML_PARSE_DTDLOAD, XML_PARSE_NOENT, XML_PARSE_HUGE.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;

ZVParserContext& threadContext()
{
    thread_local ZVParserContext context;
    return context;
}

// The thread's context, or null with a reason in error.
xmlParserCtxtPtr parserFor(std::size_t length, std::string& error)
{
    static std::once_flag initialised;
    std::call_once(initialised, xmlInitParser);
    if (length > INT_MAX) {
        error = "document too large";
        return nullptr;
    }
    xmlParserCtxtPtr const context = threadContext().get();
    if (context == nullptr)
        error = "out of memory";
    return context;
}

// libxml2 prints some errors (input its encoding converter cannot follow,
// say) whatever the options ask, and stderr is the CUPS status channel. For
// one parse, the context's handler takes the errors raised with the context
// and the thread's handler (libxml2 keeps one per thread) those raised
// without; the first message is kept as a reason for the failure.
class ZVErrorCapture
{
public:
    explicit ZVErrorCapture(xmlParserCtxtPtr context)
        : m_context(context), m_savedSerror(context->sax->serror), m_savedHandler(xmlStructuredError),
          m_savedData(xmlStructuredErrorContext)
    {
        context->sax->serror = keep;
        xmlSetStructuredErrorFunc(nullptr, keep);
        s_active = this;
    }
    ZVErrorCapture(ZVErrorCapture const&) = delete;
    ZVErrorCapture& operator=(ZVErrorCapture const&) = delete;
    ~ZVErrorCapture()
    {
        s_active = nullptr;
        xmlSetStructuredErrorFunc(m_savedData, m_savedHandler);
        m_context->sax->serror = m_savedSerror;
    }

    // The context's last error, else the first message seen.
    std::string reason() const
    {
        xmlErrorPtr const last = xmlCtxtGetLastError(m_context);
        if (last != nullptr && last->message != nullptr)
            return "line " + std::to_string(last->line) + ": " + last->message;
        return m_first.empty() ? "line 0: not well-formed XML" : m_first;
    }

private:
    // Inner parsers libxml2 starts for entities share the handler but not the
    // context, so the capture is found through the thread.
    static void keep(void*, xmlErrorPtr error)
    {
        if (s_active != nullptr && s_active->m_first.empty() && error != nullptr && error->message != nullptr)
            s_active->m_first = "line " + std::to_string(error->line) + ": " + error->message;
    }

    static thread_local ZVErrorCapture* s_active;

    xmlParserCtxtPtr const m_context;
    xmlStructuredErrorFunc const m_savedSerror;
    xmlStructuredErrorFunc const m_savedHandler;
    void* const m_savedData;
    std::string m_first;
};

thread_local ZVErrorCapture* ZVErrorCapture::s_active = nullptr;

xmlDocPtr readMemory(xmlParserCtxtPtr context, UInt8 const* bytes, std::size_t length, std::string& error)
{
    ZVErrorCapture const capture(context);
    xmlDocPtr document = xmlCtxtReadMemory(context, reinterpret_cast<char const*>(bytes), static_cast<int>(length),
                                           nullptr, nullptr, kParseOptions);
    if (document == nullptr || !context->wellFormed) {
        error = capture.reason();
        while (!error.empty() && error.back() == '\n')
            error.pop_back();
        xmlFreeDoc(document);
        document = nullptr;
    }
    return document;
}

// Puts the content callbacks into the thread's context for one parse and
// takes them out again, so that the next tree parse finds the defaults.
// libxml2 also hands these callbacks to the inner parsers that check an
// entity's replacement text; events of those are not the document's
// content, so only the thread's own context counts.
class ZVContentCallbacks
{
public:
    ZVContentCallbacks(xmlParserCtxtPtr context, ZVCFXMLContentHandler const& handler, void* state)
        : m_context(context), m_saved(*context->sax), m_handler(handler), m_state(state)
    {
        xmlSAXHandler& sax = *context->sax;
        sax.startElementNs = handler.startElement;
        sax.endElementNs = handler.endElement;
        sax.characters = handler.characters;
        sax.ignorableWhitespace = handler.characters;
        sax.cdataBlock = nullptr;
        sax.comment = handler.comment;
        sax.processingInstruction = handler.processingInstruction;
        sax.reference = handler.reference;
        sax.internalSubset = internalSubset;
        active_ = this;
    }
    ZVContentCallbacks(ZVContentCallbacks const&) = delete;
    ZVContentCallbacks& operator=(ZVContentCallbacks const&) = delete;
    ~ZVContentCallbacks()
    {
        *m_context->sax = m_saved;
        active_ = nullptr;
    }

    static void* stateFor(void* ctx)
    {
        return active_ != nullptr && ctx == active_->m_context ? active_->m_state : nullptr;
    }

private:
    // libxml2 records the document type (and its entities, so that their
    // references are recognised) before the reader hears of it.
    static void internalSubset(void* ctx, xmlChar const* name, xmlChar const* externalID, xmlChar const* systemID)
    {
        xmlSAX2InternalSubset(ctx, name, externalID, systemID);
        if (stateFor(ctx) != nullptr && active_->m_handler.internalSubset != nullptr)
            active_->m_handler.internalSubset(ctx, name, externalID, systemID);
    }

    static thread_local ZVContentCallbacks const* active_;

    xmlParserCtxtPtr const m_context;
    xmlSAXHandler const m_saved;
    ZVCFXMLContentHandler const m_handler;
    void* const m_state;
};

thread_local ZVContentCallbacks const* ZVContentCallbacks::active_ = nullptr;

} // namespace

xmlDocPtr zvCFParseXML(UInt8 const* bytes, std::size_t length, std::string& error)
{
    xmlParserCtxtPtr const context = parserFor(length, error);
    if (context == nullptr)
        return nullptr;
    xmlDocPtr const document = readMemory(context, bytes, length, error);
    // The document holds its own reference to the context's dictionary.
    threadContext().releaseInput();
    return document;
}

bool zvCFParseXMLContent(UInt8 const* bytes, std::size_t length, ZVCFXMLContentHandler const& handler, void* state,
                         std::string& error)
{
    xmlParserCtxtPtr const context = parserFor(length, error);
    if (context == nullptr)
        return false;
    xmlDocPtr document = nullptr;
    bool stopped = false;
    {
        ZVContentCallbacks const callbacks(context, handler, state);
        // Holds the document type only: content goes to the callbacks.
        document = readMemory(context, bytes, length, error);
        stopped = context->errNo == XML_ERR_USER_STOP;
    }
    // Last: it may end the context.
    threadContext().releaseInput();
    xmlFreeDoc(document);
    if (stopped)
        error = "stopped by the reader";
    return document != nullptr && !stopped;
}

void* zvCFXMLContentState(void* ctx)
{
    return ZVContentCallbacks::stateFor(ctx);
}
