/*
 * Tests HTTP messages as the CFNetwork calls build and read them: a POST request serialised with
 * its Host, fields and body, refusal of fields that would break the header, and an empty response
 * fed bytes until its header and body are complete. The helpers wrap Create and Copy results in
 * CFPtr so that they own them. read feeds a text in chosen pieces and gathers what the message
 * reports, so one table can check the same answers for any split of the input.
 */
#include "CFNetwork.h"
#include "CFTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Builds an HTTP/1.1 POST for url; creation refuses a null URL, so an unparsable url gives a null
// message.
CFPtr<CFHTTPMessageRef> request(char const* url)
{
    CFPtr<CFStringRef> const text = makeString(url);
    CFPtr<CFURLRef> const parsed(CFURLCreateWithString(nullptr, text.get(), nullptr));
    return CFPtr<CFHTTPMessageRef>(CFHTTPMessageCreateRequest(nullptr, CFSTR("POST"), parsed.get(), kCFHTTPVersion1_1));
}

// Joins the serialised header and the body as they would go on the wire; "<null>" marks a message
// with no header to serialise, such as a response.
std::string serialised(CFHTTPMessageRef message)
{
    CFPtr<CFDataRef> const header(zvCFHTTPMessageCopySerializedHeader(message));
    if (header == nullptr)
        return "<null>";
    CFPtr<CFDataRef> const body(CFHTTPMessageCopyBody(message));
    return bytesOf(header.get()) + (body != nullptr ? bytesOf(body.get()) : "");
}

// A null value passes a null string, which removes the field.
void setField(CFHTTPMessageRef message, char const* name, char const* value)
{
    CFPtr<CFStringRef> const field = makeString(name);
    CFPtr<CFStringRef> const text = value != nullptr ? makeString(value) : nullptr;
    CFHTTPMessageSetHeaderFieldValue(message, field.get(), text.get());
}

// Reads a field's value as UTF-8; a missing field reads as "<null>" and an empty one as an empty
// string, as the response test expects.
std::string field(CFHTTPMessageRef message, char const* name)
{
    CFPtr<CFStringRef> const key = makeString(name);
    CFPtr<CFStringRef> const value(CFHTTPMessageCopyHeaderFieldValue(message, key.get()));
    return utf8Of(value.get());
}

// Host comes first, taken from the URL's host and port, then the fields in the order they were
// first set. Setting content-type replaces the value of Content-Type but keeps its first spelling
// and place, and a null value removes ZVAuthInfo altogether.
TEST(CFHTTPMessageRequest, SerialisesRequestLineHostFieldsAndBody)
{
    auto const message = request("http://127.0.0.1:4940/System/ZVSharedEngine/misc/ReloadPrefs?a=1");
    ASSERT_NE(message, nullptr);
    setField(message.get(), "Content-Type", "text/xml");
    setField(message.get(), "ZVAuthInfo", "0123ABCD");
    setField(message.get(), "content-type", "text/plain");
    setField(message.get(), "Content-Length", "19");
    setField(message.get(), "ZVAuthInfo", nullptr);
    CFPtr<CFDataRef> const body(CFDataCreate(nullptr, reinterpret_cast<UInt8 const*>("<Request></Request>"), 19));
    CFHTTPMessageSetBody(message.get(), body.get());
    EXPECT_EQ(serialised(message.get()), "POST /System/ZVSharedEngine/misc/ReloadPrefs?a=1 HTTP/1.1\r\n"
                                         "Host: 127.0.0.1:4940\r\n"
                                         "Content-Type: text/plain\r\n"
                                         "Content-Length: 19\r\n\r\n<Request></Request>");

    // With no port and an explicit Host field, that field replaces the one taken from the URL, and
    // an empty path is sent as a single slash.
    auto const bare = request("http://[::1]");
    setField(bare.get(), "Host", "example");
    EXPECT_EQ(serialised(bare.get()), "POST / HTTP/1.1\r\nHost: example\r\n\r\n");
    // An IPv6 host keeps its brackets in Host, followed by the port.
    auto const ipv6 = request("http://[::1]:80");
    EXPECT_EQ(serialised(ipv6.get()), "POST / HTTP/1.1\r\nHost: [::1]:80\r\n\r\n");
}

// Immutable body data is held, not copied; mutable data is taken as it is
// at the call. The header alone and the body make the whole request.
TEST(CFHTTPMessageRequest, HoldsItsBodyAndSerialisesTheHeaderApart)
{
    auto const message = request("http://127.0.0.1:4940/a");
    setField(message.get(), "Content-Length", "5");
    CFPtr<CFDataRef> const body(CFDataCreate(nullptr, reinterpret_cast<UInt8 const*>("hello"), 5));
    CFHTTPMessageSetBody(message.get(), body.get());
    CFPtr<CFDataRef> const held(CFHTTPMessageCopyBody(message.get()));
    // Same pointer: the immutable body is held rather than copied.
    EXPECT_EQ(held.get(), body.get());
    CFPtr<CFDataRef> const header(zvCFHTTPMessageCopySerializedHeader(message.get()));
    // The whole request is the serialised header followed by the body bytes.
    EXPECT_EQ(bytesOf(header.get()) + "hello", serialised(message.get()));
    EXPECT_EQ(bytesOf(header.get()), "POST /a HTTP/1.1\r\nHost: 127.0.0.1:4940\r\nContent-Length: 5\r\n\r\n");

    CFPtr<CFMutableDataRef> const changing(CFDataCreateMutable(nullptr, 0));
    CFDataAppendBytes(changing.get(), reinterpret_cast<UInt8 const*>("hello"), 5);
    CFHTTPMessageSetBody(message.get(), changing.get());
    // Appended after the body was set, so the serialised message must not contain it.
    CFDataAppendBytes(changing.get(), reinterpret_cast<UInt8 const*>("!"), 1);
    EXPECT_TRUE(serialised(message.get()).ends_with("\r\n\r\nhello"));

    // A null body removes it; the serialised message then ends with the header's blank line.
    CFHTTPMessageSetBody(message.get(), nullptr);
    EXPECT_EQ(CFHTTPMessageCopyBody(message.get()), nullptr);
    EXPECT_TRUE(serialised(message.get()).ends_with("\r\n\r\n"));
    // A message created for reading a response has no request line, so no header can be serialised
    // from it.
    CFPtr<CFHTTPMessageRef> const response(CFHTTPMessageCreateEmpty(nullptr, false));
    EXPECT_EQ(zvCFHTTPMessageCopySerializedHeader(response.get()), nullptr);
}

// A value such as a server name taken from a device URI must not be able to
// add fields or a request of its own.
TEST(CFHTTPMessageRequest, RefusesFieldsThatWouldBreakTheHeader)
{
    // Each of these set calls is expected to be refused and to leave the message as it was: values
    // with CR LF or a bare LF, names with a space or a colon, and an empty name.
    auto const message = request("http://127.0.0.1:4940/x");
    setField(message.get(), "ZV-Target-Url", "http://vok:2938/a\r\nX-Injected: 1");
    setField(message.get(), "ZV-Target-Url", "http://vok:2938/a\nGET / HTTP/1.1");
    setField(message.get(), "Bad Name", "v");
    setField(message.get(), "Bad:Name", "v");
    setField(message.get(), "", "v");
    setField(message.get(), "Nul", "a");
    CFPtr<CFStringRef> const withNul(
        CFStringCreateWithBytes(nullptr, reinterpret_cast<UInt8 const*>("a\0b"), 3, kCFStringEncodingUTF8, false));
    // A value with an embedded NUL is refused, so the earlier value a stays.
    CFHTTPMessageSetHeaderFieldValue(message.get(), CFSTR("Nul"), withNul.get());
    EXPECT_EQ(serialised(message.get()), "POST /x HTTP/1.1\r\nHost: 127.0.0.1:4940\r\nNul: a\r\n\r\n");

    // Requests are refused for a method with a space, a null URL, and a version other than the
    // HTTP/1.1 constant.
    CFPtr<CFURLRef> const url(CFURLCreateWithString(nullptr, CFSTR("http://h/"), nullptr));
    EXPECT_EQ(CFHTTPMessageCreateRequest(nullptr, CFSTR("PO ST"), url.get(), kCFHTTPVersion1_1), nullptr);
    EXPECT_EQ(CFHTTPMessageCreateRequest(nullptr, CFSTR("POST"), nullptr, kCFHTTPVersion1_1), nullptr);
    EXPECT_EQ(CFHTTPMessageCreateRequest(nullptr, CFSTR("POST"), url.get(), CFSTR("HTTP/2")), nullptr);
}

struct Reading
{
    bool accepted = true;
    bool complete = false;
    CFIndex status = 0;
    CFIndex missing = -1;
    std::string body;
};

// Feeds the text in pieces of the given size (0: all at once).
Reading read(std::string const& text, std::size_t piece = 0, CFPtr<CFHTTPMessageRef>* keep = nullptr)
{
    CFPtr<CFHTTPMessageRef> message(CFHTTPMessageCreateEmpty(nullptr, false));
    Reading result;
    // Piece 0 means one append of the whole text; max keeps the step at least 1. For example, 10
    // bytes in pieces of 7 are appended as 7 and then 3, since substr stops at the end.
    std::size_t const step = piece == 0 ? std::max<std::size_t>(text.size(), 1) : piece;
    // Feeding stops at the first refused piece.
    for (std::size_t at = 0; at < text.size() && result.accepted; at += step) {
        std::string const part = text.substr(at, step);
        result.accepted = CFHTTPMessageAppendBytes(message.get(), reinterpret_cast<UInt8 const*>(part.data()),
                                                   static_cast<CFIndex>(part.size()));
    }
    result.complete = CFHTTPMessageIsHeaderComplete(message.get());
    result.status = CFHTTPMessageGetResponseStatusCode(message.get());
    result.missing = zvCFHTTPMessageGetMissingBodyLength(message.get());
    CFPtr<CFDataRef> const body(CFHTTPMessageCopyBody(message.get()));
    result.body = body != nullptr ? bytesOf(body.get()) : "<none>";
    // Hands the message out so a test can read its fields afterwards.
    if (keep != nullptr)
        *keep = std::move(message);
    return result;
}

// The same answers are expected whether the text arrives at once, a byte at a time, in 7-byte
// pieces or in one piece bigger than the text; field names are looked up without regard to case.
TEST(CFHTTPMessageResponse, ReadsHeaderAndBodyInAnyPieces)
{
    std::string const text = "HTTP/1.1 401 Unauthorized\r\nDate: Thu, 01 Jan 2026 10:00:00 GMT\r\n"
                             "Content-Length: 5\r\nX-Empty:\r\n\r\nhello";
    for (std::size_t piece : {0u, 1u, 7u, 1024u}) {
        CFPtr<CFHTTPMessageRef> message;
        Reading const r = read(text, piece, &message);
        EXPECT_TRUE(r.accepted) << piece;
        EXPECT_TRUE(r.complete) << piece;
        EXPECT_EQ(r.status, 401) << piece;
        EXPECT_EQ(r.missing, 0) << piece;
        EXPECT_EQ(r.body, "hello") << piece;
        EXPECT_EQ(field(message.get(), "date"), "Thu, 01 Jan 2026 10:00:00 GMT");
        EXPECT_EQ(field(message.get(), "X-EMPTY"), "");
        EXPECT_EQ(field(message.get(), "Missing"), "<null>");
    }
}

// missing is -1 while the header is incomplete or when no Content-Length bounds the body, and
// otherwise the declared length less the bytes held: 10 - 5 gives 5 in the second case. Bytes past
// the declared length are dropped, bare line feeds end lines, 204 and 304 answers carry no body
// whatever their length says, and a repeated equal length is accepted.
TEST(CFHTTPMessageResponse, BodyLengthTable)
{
    struct Case
    {
        char const* name;
        std::string text;
        bool complete;
        CFIndex missing;
        std::string body;
    } const cases[] = {
        {"header only so far", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n", false, -1, "<none>"},
        {"body arrives later", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n<Resp", true, 5, "<Resp"},
        {"bytes past the body dropped", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokHTTP/1.1", true, 0, "ok"},
        {"no length: to the end", "HTTP/1.0 200 OK\r\n\r\nabc", true, -1, "abc"},
        {"bare line feeds", "HTTP/1.1 200 OK\nContent-Length: 1\n\nx", true, 0, "x"},
        {"no content", "HTTP/1.1 204 No Content\r\n\r\n", true, 0, "<none>"},
        {"not modified ignores the length", "HTTP/1.1 304 Not Modified\r\nContent-Length: 9\r\n\r\n", true, 0,
         "<none>"},
        {"repeated equal lengths", "HTTP/1.1 500 Oops\r\nContent-Length: 1\r\ncontent-length: 1\r\n\r\nz", true, 0,
         "z"},
    };
    // Each text is appended in one piece.
    for (Case const& c : cases) {
        Reading const r = read(c.text);
        EXPECT_TRUE(r.accepted) << c.name;
        EXPECT_EQ(r.complete, c.complete) << c.name;
        EXPECT_EQ(r.missing, c.missing) << c.name;
        EXPECT_EQ(r.body, c.body) << c.name;
    }
}

// 1xx answers, one or several and with either line ending, are read past; only the final answer's
// status, fields and body remain.
TEST(CFHTTPMessageResponse, InterimAnswersAreSkippedForTheFinalOne)
{
    std::string const interim = "HTTP/1.1 100 Continue\r\nX-Interim: 1\r\n\r\n";
    std::string const final = "HTTP/1.1 401 Unauthorized\r\nContent-Length: 2\r\n\r\nno";
    std::string const several = "HTTP/1.1 102 Processing\r\n\r\nHTTP/1.1 103 Early Hints\nLink: </a>\n\n" + final;
    for (std::string const& text : {interim + final, several}) {
        for (std::size_t piece : {0u, 1u, 7u}) {
            CFPtr<CFHTTPMessageRef> message;
            Reading const r = read(text, piece, &message);
            EXPECT_TRUE(r.accepted) << piece << text;
            EXPECT_TRUE(r.complete) << piece << text;
            EXPECT_EQ(r.status, 401) << piece << text;
            EXPECT_EQ(r.missing, 0) << piece << text;
            EXPECT_EQ(r.body, "no") << piece << text;
            // Fields of the interim answers are not kept.
            EXPECT_EQ(field(message.get(), "X-Interim"), "<null>");
            EXPECT_EQ(field(message.get(), "Link"), "<null>");
        }
    }

    // A final status line without its blank line leaves the header incomplete, and the status
    // reads 0 until it is complete.
    Reading const waiting = read(interim + "HTTP/1.1 200 OK\r\n");
    EXPECT_TRUE(waiting.accepted);
    EXPECT_FALSE(waiting.complete);
    EXPECT_EQ(waiting.status, 0);
}

// Each text must be refused, and once refused the message refuses any later bytes as well.
TEST(CFHTTPMessageResponse, MalformedOrOversizedAnswersAreRefused)
{
    // One field larger than the header limit, refused both with and without the closing blank
    // line, so the limit is checked before the header ends.
    std::string const bigField = "X-Big: " + std::string(kZVHTTPMaxHeaderBytes, 'a') + "\r\n";
    // Refused: empty lines where a status line belongs, an extra blank line read as the next
    // status line, a two-digit or unseparated status code, another protocol, a field with no colon
    // or a space in its name, a folded line, a bare CR in a value, chunked encoding, lengths that
    // are negative, not plain digits, very large or over kZVHTTPMaxBodyBytes, two different
    // lengths, and an oversized header.
    std::string const cases[] = {
        "\r\n\r\n",
        "\n\n",
        "\r\nHTTP/1.1 200 OK\r\n\r\n",
        "HTTP/1.1 100 Continue\r\n\r\n\r\n\r\n",
        "HTTP/1.1 20 OK\r\n\r\n",
        "HTTP/1.1 200OK\r\n\r\n",
        "ICY 200 OK\r\n\r\n",
        "HTTP/1.1 200 OK\r\nNo colon here\r\n\r\n",
        "HTTP/1.1 200 OK\r\nBad Name: v\r\n\r\n",
        "HTTP/1.1 200 OK\r\nA: b\r\n folded\r\n\r\n",
        "HTTP/1.1 200 OK\r\nA: b\rc\r\n\r\n",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length: 1e3\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kZVHTTPMaxBodyBytes + 1) + "\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n",
        "HTTP/1.1 200 OK\r\n" + bigField + "\r\n",
        "HTTP/1.1 200 OK\r\n" + bigField,
    };
    for (std::string const& text : cases) {
        CFPtr<CFHTTPMessageRef> message;
        EXPECT_FALSE(read(text, 0, &message).accepted) << text.substr(0, 60);
        EXPECT_FALSE(CFHTTPMessageAppendBytes(message.get(), reinterpret_cast<UInt8 const*>("x"), 1));
    }

    // An HTTP/1.0 answer without a length takes its body to the end of the input, which
    // kZVHTTPMaxBodyBytes still bounds.
    CFPtr<CFHTTPMessageRef> const unbounded(CFHTTPMessageCreateEmpty(nullptr, false));
    std::string const head = "HTTP/1.0 200 OK\r\n\r\n";
    ASSERT_TRUE(CFHTTPMessageAppendBytes(unbounded.get(), reinterpret_cast<UInt8 const*>(head.data()),
                                         static_cast<CFIndex>(head.size())));
    // Appends 1 MiB at a time; the cap of 32 appends keeps the loop finite should no append be
    // refused.
    std::string const chunk(1 << 20, 'b');
    bool accepted = true;
    int chunks = 0;
    while (accepted && chunks < 32) {
        accepted = CFHTTPMessageAppendBytes(unbounded.get(), reinterpret_cast<UInt8 const*>(chunk.data()),
                                            static_cast<CFIndex>(chunk.size()));
        ++chunks;
    }
    EXPECT_FALSE(accepted);
    // Every whole mebibyte within the limit is accepted and the next append, which would cross it,
    // is refused: with a limit of exactly n MiB, append n + 1 fails.
    EXPECT_EQ(chunks, kZVHTTPMaxBodyBytes / (1 << 20) + 1);
    // An empty message for reading a request cannot be created.
    EXPECT_EQ(CFHTTPMessageCreateEmpty(nullptr, true), nullptr);
}

} // namespace
