/*
 * Drives ZVHttpHeaderParser through tables of request and response headers and checks what it
 * reports afterwards. Each check parses the input and then reads it back through the getters:
 * version, status, command, URL, single field values, the full field list and the header length. A
 * failed parse must return 100 in request mode or 101 in response mode, and it must leave every
 * getter empty. Separate tests cover field lookup under any letter case, where the header ends,
 * the 64 KiB size limit and the strict reading of Content-Length.
 */
#include "ZVHttpHeaderParser.h"
#include "ZVHttpInterfaces.h"

#include "ZVWireText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// The mode decides whether the first line is read as a request line or a status line, and which
// code a failure returns: 100 for a request, 101 for a response.
constexpr auto kRequest = ZVHttpHeaderParser::eRequestHeader;
constexpr auto kResponse = ZVHttpHeaderParser::eResponseHeader;

std::string text(char const* value)
{
    // Maps a null getter result to a readable marker, so EXPECT_EQ compares and prints plain
    // strings.
    return value == nullptr ? "<null>" : value;
}

Fields allFields(ZVHttpHeaderParser const& parser)
{
    Fields fields;
    // The pairs are kept in the order the parser hands them out, so comparing the vectors also
    // checks the order.
    parser.GetAllHeaderFields([&](char const* name, char const* value) { fields.emplace_back(name, value); });
    return fields;
}

unsigned long parse(ZVHttpHeaderParser& parser, std::string const& header)
{
    // Passes the bytes without a terminating null; the parser gets the length explicitly.
    return parser.Parse(header.data(), static_cast<unsigned long>(header.size()));
}

void expectEmpty(ZVHttpHeaderParser const& parser)
{
    // This is the state a parser must be in after any failed parse, even one that followed a good
    // parse.
    EXPECT_EQ(parser.GetHttpVersion(), nullptr);
    EXPECT_EQ(parser.GetCommand(), nullptr);
    EXPECT_EQ(parser.GetURL(), nullptr);
    EXPECT_EQ(parser.GetFieldValue("Server"), nullptr);
    EXPECT_EQ(parser.GetHeaderLength(), 0u);
    EXPECT_TRUE(allFields(parser).empty());
}

// A header whose empty line ends exactly at the given size.
std::string headerOfSize(std::size_t size)
{
    std::string const head = "HTTP/1.1 200 OK\r\nX-Filler: ";
    std::string const tail = "\r\n\r\n";
    // Size must be at least 31 (27 bytes of head plus 4 of tail) or the subtraction wraps around;
    // for example, a size of 35 gives four 'f' filler bytes.
    return head + std::string(size - head.size() - tail.size(), 'f') + tail;
}

} // namespace

TEST(ZVHttpHeaderParser, ParsesTheTableOfHeaders)
{
    struct Case
    {
        char const* name;
        ZVHttpHeaderParser::Mode mode;
        std::string header;
        unsigned long result;
        // These defaults, "<null>" and 0, mean that no value is expected, so response cases need
        // not state command or URL, and request cases need not state a status.
        std::string version = "<null>";
        unsigned long status = 0;
        std::string command = "<null>";
        std::string url = "<null>";
        Fields fields = {};
    };
    Case const cases[] = {
        {.name = "status line with reason and no fields",
         .mode = kResponse,
         .header = "HTTP/1.1 204 No Content\r\n\r\n",
         .result = 0,
         .version = "HTTP/1.1",
         .status = 204},
        {.name = "blank lines before the first line",
         .mode = kResponse,
         .header = "\r\n\r\nHTTP/1.0 404 Not Found\r\n\r\n",
         .result = 0,
         .version = "HTTP/1.0",
         .status = 404},
        {.name = "repeated field in other case: the first wins",
         .mode = kResponse,
         .header = "HTTP/1.1 200 OK\r\nX-Id: one\r\nServer: s\r\nx-ID: two\r\n\r\n",
         .result = 0,
         .version = "HTTP/1.1",
         .status = 200,
         .fields = {{"Server", "s"}, {"X-Id", "one"}}},
        {.name = "fields come in case-insensitive name order",
         .mode = kResponse,
         .header = "HTTP/1.1 200 OK\r\nzeta: 1\r\nAlpha: 2\r\nbeta: 3\r\n\r\n",
         .result = 0,
         .version = "HTTP/1.1",
         .status = 200,
         .fields = {{"Alpha", "2"}, {"beta", "3"}, {"zeta", "1"}}},
        {.name = "nothing after the colon is an empty value",
         .mode = kResponse,
         .header = "HTTP/1.1 200 OK\r\nX-Empty:\r\nX-Spaces: \t \r\n\r\n",
         .result = 0,
         .version = "HTTP/1.1",
         .status = 200,
         .fields = {{"X-Empty", ""}, {"X-Spaces", ""}}},
        {.name = "folded value keeps its inner line end and space",
         .mode = kResponse,
         .header = "HTTP/1.1 200 OK\r\nX-Fold: a\r\n b\r\n\tc\r\nX-Next: n\r\n\r\n",
         .result = 0,
         .version = "HTTP/1.1",
         .status = 200,
         .fields = {{"X-Fold", "a\r\n b\r\n\tc"}, {"X-Next", "n"}}},
        {.name = "spaces around name and value are cut",
         .mode = kResponse,
         .header = "HTTP/1.1 200 OK\r\n  Name \t: \t value \t\r\n\r\n",
         .result = 0,
         .version = "HTTP/1.1",
         .status = 200,
         .fields = {{"Name", "value"}}},
        {.name = "a colon inside a value stays",
         .mode = kResponse,
         .header = "HTTP/1.1 200 OK\r\nLocation: http://h:80/p\r\n\r\n",
         .result = 0,
         .version = "HTTP/1.1",
         .status = 200,
         .fields = {{"Location", "http://h:80/p"}}},
        {.name = "a status that is no number reads as 0",
         .mode = kResponse,
         .header = "HTTP/1.1 abc OK\r\n\r\n",
         .result = 0,
         .version = "HTTP/1.1",
         .status = 0},
        {.name = "a status too large reads as 0",
         .mode = kResponse,
         .header = "HTTP/1.1 99999999999999999999999 OK\r\n\r\n",
         .result = 0,
         .version = "HTTP/1.1",
         .status = 0},
        {.name = "request with a path",
         .mode = kRequest,
         .header = "POST /a/b?c=d HTTP/1.0\r\nHost: h\r\n\r\n",
         .result = 0,
         .version = "HTTP/1.0",
         .command = "POST",
         .url = "/a/b?c=d",
         .fields = {{"Host", "h"}}},
        {.name = "request with an absolute URL keeps only its path",
         .mode = kRequest,
         .header = "GET http://host.example:8080/x HTTP/1.1 \r\n\r\n",
         .result = 0,
         .version = "HTTP/1.1",
         .command = "GET",
         .url = "/x"},
        {.name = "request with an absolute URL without a path",
         .mode = kRequest,
         .header = "GET HTTPS://host.example HTTP/1.1\r\n\r\n",
         .result = 0,
         .version = "HTTP/1.1",
         .command = "GET",
         .url = ""},
        {.name = "request field line without a colon",
         .mode = kRequest,
         .header = "GET / HTTP/1.1\r\nNoColon\r\n\r\n",
         .result = 100},
        {.name = "response field line without a colon",
         .mode = kResponse,
         .header = "HTTP/1.1 200 OK\r\nNoColon\r\n\r\n",
         .result = 101},
        {.name = "no empty line", .mode = kResponse, .header = "HTTP/1.1 200 OK\r\nServer: s\r\n", .result = 101},
        {.name = "a fold where the header should end",
         .mode = kResponse,
         .header = "HTTP/1.1 200 OK\r\nServer: s\r\n ",
         .result = 101},
        {.name = "cut inside the status line", .mode = kResponse, .header = "HTTP/1.1 20", .result = 101},
        {.name = "cut after the colon", .mode = kResponse, .header = "HTTP/1.1 200 OK\r\nServer:", .result = 101},
        {.name = "bare line feeds are no line ends", .mode = kResponse, .header = "HTTP/1.1 200 OK\n\n", .result = 101},
        {.name = "nothing at all", .mode = kResponse, .header = "", .result = 101},
        {.name = "only blank lines", .mode = kRequest, .header = "\r\n\r\n", .result = 100},
        {.name = "request line without a version", .mode = kRequest, .header = "GET /\r\n\r\n", .result = 100},
        {.name = "request version followed by junk",
         .mode = kRequest,
         .header = "GET / HTTP/1.1 x\r\n\r\n",
         .result = 100},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh parser per case, so a failed case cannot leak into the next one.
        ZVHttpHeaderParser parser(c.mode);
        // A parse always starts afresh: nothing of an earlier header may remain.
        std::string const earlier =
            c.mode == kRequest ? "PUT /old HTTP/1.1\r\nServer: old\r\n\r\n" : "HTTP/1.1 500 Old\r\nServer: old\r\n\r\n";
        // Filling the parser with a "Server: old" field and an old status or URL first lets the
        // later checks catch any state that survives a reparse.
        ASSERT_EQ(parse(parser, earlier), 0u);
        ASSERT_EQ(parse(parser, c.header), c.result);
        if (c.result != 0) {
            // On failure, only the empty state is checked; the expected values in the table are
            // ignored.
            expectEmpty(parser);
            continue;
        }
        EXPECT_EQ(text(parser.GetHttpVersion()), c.version);
        EXPECT_EQ(parser.GetResponseCode(), c.status);
        EXPECT_EQ(text(parser.GetCommand()), c.command);
        EXPECT_EQ(text(parser.GetURL()), c.url);
        // No body follows any table header, so the header length must equal the whole input,
        // leading blank lines included.
        EXPECT_EQ(parser.GetHeaderLength(), c.header.size());
        EXPECT_EQ(allFields(parser), c.fields);
    }
}

TEST(ZVHttpHeaderParser, LooksFieldsUpUnderAnySpelling)
{
    ZVHttpHeaderParser parser(kResponse);
    ASSERT_EQ(parse(parser, "HTTP/1.1 200 OK\r\nContent-Encoding: zvdeflate\r\n\r\n"), 0u);
    // The value is found however the name is cased; only the letter case may differ.
    for (char const* spelling : {"Content-Encoding", "content-encoding", "CONTENT-ENCODING", "cOnTeNt-EnCoDiNg"})
        EXPECT_EQ(text(parser.GetFieldValue(spelling)), "zvdeflate") << spelling;
    // Prefixes, longer names, a space in place of the hyphen and the empty name must all miss.
    for (char const* other : {"Content-Encodin", "Content-Encodings", "Content Encoding", ""})
        EXPECT_EQ(parser.GetFieldValue(other), nullptr) << other;
    EXPECT_EQ(parser.GetFieldValue(nullptr), nullptr);
}

TEST(ZVHttpHeaderParser, StopsAtTheEmptyLineAndLeavesTheBody)
{
    ZVHttpHeaderParser parser(kResponse);
    std::string const header = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n";
    // A body follows the empty line, and it looks like a second header; parsing must stop at the
    // first empty line and ignore the rest.
    ASSERT_EQ(parse(parser, header + "hello\r\n\r\nHTTP/1.1 404 No\r\n\r\n"), 0u);
    EXPECT_EQ(parser.GetHeaderLength(), header.size());
    EXPECT_EQ(parser.GetResponseCode(), 200u);
    EXPECT_EQ(allFields(parser), (Fields{{"Content-Length", "5"}}));
}

TEST(ZVHttpHeaderParser, TakesAHeaderOfAtMost64KiB)
{
    struct Case
    {
        std::size_t size;
        unsigned long result;
    };
    Case const cases[] = {
        {.size = kZVMaxHttpHeaderBytes, .result = 0},
        {.size = kZVMaxHttpHeaderBytes + 1, .result = 101},
        {.size = 1024 * 1024, .result = 101},
    };
    for (Case const& c : cases) {
        ZVHttpHeaderParser parser(kResponse);
        EXPECT_EQ(parse(parser, headerOfSize(c.size)), c.result) << c.size;
        // A rejected header reports a length of 0, as in expectEmpty.
        EXPECT_EQ(parser.GetHeaderLength(), c.result == 0 ? c.size : 0u) << c.size;
    }
    // A small header is found even with much more than 64 KiB of body after it.
    ZVHttpHeaderParser parser(kResponse);
    std::string const small = "HTTP/1.1 200 OK\r\n\r\n";
    // The limit applies to the header, not to the buffer, so 1 MiB of body after the empty line
    // does not cause a failure.
    EXPECT_EQ(parse(parser, small + std::string(1024 * 1024, 'b')), 0u);
    EXPECT_EQ(parser.GetHeaderLength(), small.size());
}

TEST(ZVHttpHeaderParser, ReadsContentLengthStrictly)
{
    struct Case
    {
        std::string fields;
        unsigned long result;
        std::optional<std::uint64_t> length;
    };
    // Content-Length must be plain decimal digits that fit in 64 bits, with spaces around them
    // allowed; repeats under any spelling are allowed only when the values are the same.
    Case const cases[] = {
        {.fields = "", .result = 0, .length = std::nullopt},
        {.fields = "Content-Length: 0\r\n", .result = 0, .length = 0},
        {.fields = "content-length:  70000 \r\n", .result = 0, .length = 70000},
        {.fields = "Content-Length: 18446744073709551615\r\n", .result = 0, .length = UINT64_MAX},
        {.fields = "Content-Length: 3\r\nCONTENT-LENGTH: 3\r\n", .result = 0, .length = 3},
        {.fields = "Content-Length: -1\r\n", .result = 101, .length = std::nullopt},
        {.fields = "Content-Length: 99999999999999999999\r\n", .result = 101, .length = std::nullopt},
        {.fields = "Content-Length: 18446744073709551616\r\n", .result = 101, .length = std::nullopt},
        {.fields = "Content-Length: 12abc\r\n", .result = 101, .length = std::nullopt},
        {.fields = "Content-Length: 0x10\r\n", .result = 101, .length = std::nullopt},
        {.fields = "Content-Length: 1 2\r\n", .result = 101, .length = std::nullopt},
        {.fields = "Content-Length:\r\n", .result = 101, .length = std::nullopt},
        {.fields = "Content-Length: 3\r\ncontent-length: 4\r\n", .result = 101, .length = std::nullopt},
    };
    for (Case const& c : cases) {
        for (auto const mode : {kRequest, kResponse}) {
            ZVHttpHeaderParser parser(mode);
            std::string const first = mode == kRequest ? "POST / HTTP/1.1\r\n" : "HTTP/1.1 200 OK\r\n";
            // Parse succeeds for every row, even a bad Content-Length; the value is only checked
            // when GetContentLength is called.
            ASSERT_EQ(parse(parser, first + c.fields + "\r\n"), 0u) << c.fields;
            // The seed of 99 shows that GetContentLength always overwrites the output, setting it
            // to nullopt when the field is missing or malformed.
            std::optional<std::uint64_t> length = 99;
            unsigned long const malformed = mode == kRequest ? 100 : 101;
            // A bad length returns the same code as a failed parse in that mode.
            EXPECT_EQ(parser.GetContentLength(length), c.result == 0 ? 0 : malformed) << c.fields;
            EXPECT_EQ(length, c.length) << c.fields;
        }
    }
}
