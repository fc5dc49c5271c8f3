/*
 * Tests percent-escape decoding and encoding and URL parsing. The two helpers build a CFString
 * from UTF-8, run one escape call and return the result through utf8Of, so a refused input shows
 * as "<null>". The escape tests compare exact text, including a round trip through both calls. The
 * URL tests read host, port, path and query from parsed URLs and list inputs that must not parse.
 */
#include "CFTestSupport.h"

#include <gtest/gtest.h>

namespace {

std::string unescaped(char const* text, CFStringRef leaveEscaped)
{
    CFPtr<CFStringRef> const original = makeString(text);
    CFPtr<CFStringRef> const result(CFURLCreateStringByReplacingPercentEscapes(nullptr, original.get(), leaveEscaped));
    return utf8Of(result.get());
}

std::string escaped(char const* text, CFStringRef leaveUnescaped, CFStringRef alsoEscape)
{
    CFPtr<CFStringRef> const original = makeString(text);
    CFPtr<CFStringRef> const result(CFURLCreateStringByAddingPercentEscapes(nullptr, original.get(), leaveUnescaped,
                                                                            alsoEscape, kCFStringEncodingUTF8));
    return utf8Of(result.get());
}

} // namespace

TEST(CFURLEscapes, ReplacingDecodesUTF8EscapesExceptTheOnesLeft)
{
    // With an empty set every escape is decoded, hex digits in either case, and the resulting
    // bytes are read as UTF-8.
    EXPECT_EQ(unescaped("a%20b%2Fc%c3%A9", CFSTR("")), "a b/c\xC3\xA9");
    EXPECT_EQ(unescaped("a%20b%2Fc", CFSTR("/")), "a b%2Fc");
    // A null set leaves every escape in place.
    EXPECT_EQ(unescaped("a%20b", nullptr), "a%20b");
    // Non-hex digits, a cut-off escape, or bytes that are not valid UTF-8 make the whole call
    // fail.
    for (char const* malformed : {"%zz", "50%", "%4", "%FF", "%C3"})
        EXPECT_EQ(unescaped(malformed, CFSTR("")), "<null>") << malformed;
}

TEST(CFURLEscapes, AddingEscapesWhatAURLCannotHoldAndWhatIsAsked)
{
    char const* uri = "zvtrans://10.0.0.1/Printer (A&B) \xC3\xA9 50%";
    // Space, '%' and non-ASCII bytes are escaped without being asked; alsoEscape adds '(', ')' and
    // '&'.
    EXPECT_EQ(escaped(uri, nullptr, CFSTR("()&")), "zvtrans://10.0.0.1/Printer%20%28A%26B%29%20%C3%A9%2050%25");
    // leaveUnescaped keeps the spaces, but '%' is still escaped.
    EXPECT_EQ(escaped(uri, CFSTR(" "), nullptr), "zvtrans://10.0.0.1/Printer (A&B) %C3%A9 50%25");
    EXPECT_EQ(escaped("a\"<>\\^`{|}b", nullptr, nullptr), "a%22%3C%3E%5C%5E%60%7B%7C%7Db");

    CFPtr<CFStringRef> const original = makeString(uri);
    CFPtr<CFStringRef> const there(CFURLCreateStringByAddingPercentEscapes(nullptr, original.get(), nullptr,
                                                                           CFSTR("()&/"), kCFStringEncodingUTF8));
    CFPtr<CFStringRef> const back(CFURLCreateStringByReplacingPercentEscapes(nullptr, there.get(), CFSTR("")));
    EXPECT_TRUE(CFEqual(back.get(), original.get()));
    // ASCII cannot encode the non-ASCII character, so no string is produced.
    EXPECT_EQ(
        CFURLCreateStringByAddingPercentEscapes(nullptr, original.get(), nullptr, nullptr, kCFStringEncodingASCII),
        nullptr);
}

TEST(CFURLObject, SplitsHostPortPathAndQuery)
{
    struct Case
    {
        char const* text;
        char const* host;
        SInt32 port;
        char const* path;
        char const* query;
    };
    // Userinfo, the brackets around an IPv6 host and the fragment are left out of the parts, and
    // the path keeps its escapes. A missing port reads as -1 and a missing query as null.
    Case const cases[] = {
        {"http://127.0.0.1:4940/System/ZVSharedEngine/CallServer", "127.0.0.1", 4940,
         "/System/ZVSharedEngine/CallServer", "<null>"},
        {"http://user:pw@vok.example:2938/a%20b?x=1&y=2#top", "vok.example", 2938, "/a%20b", "x=1&y=2"},
        {"http://[::1]:80?q", "::1", 80, "", "q"},
        {"zvtrans://host", "host", -1, "", "<null>"},
    };
    for (Case const& c : cases) {
        CFPtr<CFStringRef> const text = makeString(c.text);
        CFPtr<CFURLRef> const url(CFURLCreateWithString(nullptr, text.get(), nullptr));
        ASSERT_NE(url, nullptr) << c.text;
        CFPtr<CFStringRef> const host(CFURLCopyHostName(url.get()));
        CFPtr<CFStringRef> const path(CFURLCopyPath(url.get()));
        CFPtr<CFStringRef> const query(CFURLCopyQueryString(url.get(), nullptr));
        EXPECT_EQ(utf8Of(host.get()), c.host) << c.text;
        EXPECT_EQ(CFURLGetPortNumber(url.get()), c.port) << c.text;
        EXPECT_EQ(utf8Of(path.get()), c.path) << c.text;
        EXPECT_EQ(utf8Of(query.get()), c.query) << c.text;
    }
}

TEST(CFURLObject, RefusesTextThatCouldBreakARequestLine)
{
    // Each is rejected: a space or CR LF in the path, a port above 65535 or one with a letter, an
    // empty host, a missing or empty scheme, a scheme starting with a digit, or a non-ASCII host.
    for (char const* bad : {"http://host/a b", "http://host/a\r\nX-Evil: 1", "http://host:99999/", "http://:80/",
                            "host/path", "://host/", "1http://host/", "http://host:8a/", "http://h\xC3\xA9/"}) {
        CFPtr<CFStringRef> const text = makeString(bad);
        EXPECT_EQ(CFURLCreateWithString(nullptr, text.get(), nullptr), nullptr) << bad;
    }
    EXPECT_EQ(CFURLCreateWithString(nullptr, nullptr, nullptr), nullptr);
}
