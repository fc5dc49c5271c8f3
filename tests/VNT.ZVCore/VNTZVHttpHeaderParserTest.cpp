/*
 * Feeds whole HTTP headers to the header parser in one buffer and reads the results back through
 * its getters. A table of response headers covers the status line, leading blank lines, duplicate
 * names, folded values, trimming and where the header ends, along with failures that must leave
 * the parser reporting nothing. Further tests check case-blind field lookup and request parsing,
 * reusing one parser for a broken request. Each case builds a fresh parser and calls Parse once.
 */
#include "VNTZVHttpHeaderParser.h"

#include "VNTResultCodes.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using VNTZVCore::eRC_MalformedRequestHeader;
using VNTZVCore::eRC_Success;
using VNTZVCore::ZVHttpHeaderParser;

using Fields = std::map<std::string, std::string>;

// The map compares names case-sensitively, so "X-A" and "x-a" would both appear if the parser
// reported both; the duplicate case therefore checks that the parser drops the second one itself.
Fields allFields(ZVHttpHeaderParser const& parser)
{
    Fields fields;
    parser.GetAllHeaderFields([&](char const* name, char const* value) { fields.emplace(name, value); });
    return fields;
}

// Turns a null pointer into "(null)", so a missing value fails the comparison as text instead of
// building a std::string from null.
std::string orNull(char const* text)
{
    return text == nullptr ? "(null)" : text;
}

struct Case
{
    char const* what;
    std::string header;
    unsigned long result = eRC_Success;
    long code = 0;
    char const* version = "";
    Fields fields{};
    // 0 means the header is expected to take every byte of the buffer.
    unsigned long length = 0; // 0: the whole header
};

TEST(VntHttpHeaderParser, ReadsResponseHeaders)
{
    // The value alone is 65 * 1024 bytes, past the 64 KiB the case names.
    std::string const huge = "HTTP/1.1 200 OK\r\nX-Big: " + std::string(65 * 1024, 'b') + "\r\n\r\n";
    // Every failing case expects Parse to return 101. In the body case 38 is 17 bytes of status
    // line, 19 of Content-Length and 2 of the empty line, leaving "ok" unread.
    Case const cases[] = {
        {.what = "status line and two fields",
         .header = "HTTP/1.1 200 OK\r\nA: 1\r\nB: two words\r\n\r\n",
         .code = 200,
         .version = "HTTP/1.1",
         .fields = {{"A", "1"}, {"B", "two words"}}},
        {.what = "leading line ends",
         .header = "\r\n\r\nHTTP/1.0 404 Not Found\r\n\r\n",
         .code = 404,
         .version = "HTTP/1.0"},
        {.what = "first of two equal names, in any case",
         .header = "HTTP/1.1 200 OK\r\nX-A: first\r\nx-a: second\r\n\r\n",
         .code = 200,
         .version = "HTTP/1.1",
         .fields = {{"X-A", "first"}}},
        {.what = "a folded value joined with one space",
         .header = "HTTP/1.1 200 OK\r\nETag: \"a \r\n\t  b\"\r\n\r\n",
         .code = 200,
         .version = "HTTP/1.1",
         .fields = {{"ETag", "\"a b\""}}},
        {.what = "trailing blanks of name and value, empty value",
         .header = "HTTP/1.1 204 No Content\r\nName :  v  \r\nEmpty:\r\n\r\n",
         .code = 204,
         .version = "HTTP/1.1",
         .fields = {{"Name", "v"}, {"Empty", ""}}},
        {.what = "body bytes after the header are not read",
         .header = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
         .code = 200,
         .version = "HTTP/1.1",
         .fields = {{"Content-Length", "2"}},
         .length = 38},
        {.what = "field line without colon", .header = "HTTP/1.1 200 OK\r\nNoColon\r\n\r\n", .result = 101},
        {.what = "no empty line", .header = "HTTP/1.1 200 OK\r\nA: 1\r\n", .result = 101},
        {.what = "not an HTTP status line", .header = "SMTP 220 ready\r\n\r\n", .result = 101},
        {.what = "a bare line feed inside a value",
         .header = "HTTP/1.1 200 OK\r\nETag: a\nInjected: 1\r\n\r\n",
         .result = 101},
        {.what = "version without a number", .header = "HTTP/ 200 OK\r\n\r\n", .result = 101},
        {.what = "a header past 64 KiB", .header = huge, .result = 101},
    };
    for (Case const& c : cases) {
        ZVHttpHeaderParser parser(ZVHttpHeaderParser::eResponseHeader);
        ASSERT_EQ(parser.Parse(c.header.data(), c.header.size()), c.result) << c.what;
        // A failed parse must leave no version and no fields behind.
        if (c.result != eRC_Success) {
            EXPECT_EQ(parser.GetHttpVersion(), nullptr) << c.what;
            EXPECT_TRUE(allFields(parser).empty()) << c.what;
            continue;
        }
        EXPECT_EQ(parser.GetResponseCode(), c.code) << c.what;
        EXPECT_EQ(orNull(parser.GetHttpVersion()), c.version) << c.what;
        EXPECT_EQ(allFields(parser), c.fields) << c.what;
        // The length counts through the empty line that closes the header.
        EXPECT_EQ(parser.GetHeaderLength(), c.length != 0 ? c.length : c.header.size()) << c.what;
    }
}

TEST(VntHttpHeaderParser, LooksFieldsUpWithoutRegardToCase)
{
    // The stored names keep their own case, while lookups by any case still find them.
    std::string const header = "HTTP/1.1 200 OK\r\ncontent-length: 12\r\nTRANSFER-ENCODING: Chunked\r\n\r\n";
    ZVHttpHeaderParser parser(ZVHttpHeaderParser::eResponseHeader);
    ASSERT_EQ(parser.Parse(header.data(), header.size()), eRC_Success);
    EXPECT_EQ(orNull(parser.GetFieldValue("Content-Length")), "12");
    EXPECT_EQ(orNull(parser.GetFieldValue("transfer-encoding")), "Chunked");
    EXPECT_EQ(parser.GetFieldValue("Connection"), nullptr);
}

TEST(VntHttpHeaderParser, ReadsRequestHeadersWithTheirOwnCode)
{
    std::string const request = "GET /path?q=1 HTTP/1.1\r\nHost: h\r\n\r\n";
    ZVHttpHeaderParser parser(ZVHttpHeaderParser::eRequestHeader);
    ASSERT_EQ(parser.Parse(request.data(), request.size()), eRC_Success);
    EXPECT_EQ(orNull(parser.GetCommand()), "GET");
    EXPECT_EQ(orNull(parser.GetURL()), "/path?q=1");
    EXPECT_EQ(orNull(parser.GetFieldValue("host")), "h");
    // The same parser is reused; a request line with no target or version must fail with the
    // request code.
    std::string const broken = "GET\r\n\r\n";
    EXPECT_EQ(parser.Parse(broken.data(), broken.size()), eRC_MalformedRequestHeader);
}

} // namespace
