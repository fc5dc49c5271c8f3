/*
 * Checks how VNTZVCore::Uri splits a text into protocol, host, port, path and query, using a table
 * of texts and the parts each should give. A second table lists texts the constructor must refuse
 * with std::invalid_argument, and each refusal is checked not to repeat the password in the text.
 * Two plain tests cover turning a Uri back into a string and ToLower changing its argument in
 * place.
 */
#include "VNTUri.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// Every part but the text defaults to empty, so a row states only the parts it expects to be
// non-empty.
struct Parts
{
    char const* text;
    char const* protocol = "";
    char const* host = "";
    char const* port = "";
    char const* path = "";
    char const* query = "";
};

// Google Test finds this by argument lookup and uses it to show a failing row as just its quoted
// text.
void PrintTo(Parts const& parts, std::ostream* out)
{
    *out << '"' << parts.text << '"';
}

class VNTUriParts : public testing::TestWithParam<Parts>
{
};

TEST_P(VNTUriParts, SplitsTheTextIntoItsParts)
{
    Parts const& expected = GetParam();
    VNTZVCore::Uri const uri(expected.text);
    EXPECT_EQ(uri.Protocol, expected.protocol);
    EXPECT_EQ(uri.Host, expected.host);
    EXPECT_EQ(uri.Port, expected.port);
    EXPECT_EQ(uri.Path, expected.path);
    EXPECT_EQ(uri.QueryString, expected.query);
}

// The scheme is lowered but the host keeps its case. A missing port becomes 443 for https and 80
// for http, while ftp and a text without a scheme get none. Brackets around an IPv6 host are
// removed and %25 inside them becomes %. A bare colon falls back to the default port, and a port
// keeps its leading zeros.
INSTANTIATE_TEST_SUITE_P(
    Table, VNTUriParts,
    testing::Values(
        Parts{.text = ""},
        Parts{.text = "https://srv:8443/services/x?a=1",
              .protocol = "https",
              .host = "srv",
              .port = "8443",
              .path = "/services/x",
              .query = "?a=1"},
        Parts{.text = "https://srv", .protocol = "https", .host = "srv", .port = "443"},
        Parts{.text = "http://srv/", .protocol = "http", .host = "srv", .port = "80", .path = "/"},
        Parts{.text = "HTTPS://Srv/p", .protocol = "https", .host = "Srv", .port = "443", .path = "/p"},
        Parts{.text = "Http://srv", .protocol = "http", .host = "srv", .port = "80"},
        Parts{.text = "ftp://srv/p", .protocol = "ftp", .host = "srv", .path = "/p"},
        Parts{.text = "https://[fe80::1]:8443/p", .protocol = "https", .host = "fe80::1", .port = "8443", .path = "/p"},
        Parts{.text = "https://[fe80::1]/p", .protocol = "https", .host = "fe80::1", .port = "443", .path = "/p"},
        Parts{.text = "https://[fe80::1%25eth0]:8443/p",
              .protocol = "https",
              .host = "fe80::1%eth0",
              .port = "8443",
              .path = "/p"},
        Parts{.text = "https://[fe80::1%eth0]", .protocol = "https", .host = "fe80::1%eth0", .port = "443"},
        Parts{.text = "srv:81/p", .host = "srv", .port = "81", .path = "/p"}, Parts{.text = "srv", .host = "srv"},
        Parts{.text = "https://srv?x=/y", .protocol = "https", .host = "srv", .port = "443", .query = "?x=/y"},
        Parts{.text = "https://srv:/p", .protocol = "https", .host = "srv", .port = "443", .path = "/p"},
        Parts{.text = "https://srv:65535", .protocol = "https", .host = "srv", .port = "65535"},
        Parts{.text = "https://srv:0", .protocol = "https", .host = "srv", .port = "0"},
        Parts{.text = "https://srv:000000000080", .protocol = "https", .host = "srv", .port = "000000000080"},
        Parts{.text = "https://srv/a@b", .protocol = "https", .host = "srv", .port = "443", .path = "/a@b"},
        // A URL inside the path or the query names neither scheme nor host.
        Parts{.text = "srv:81/go?to=https://evil/x",
              .host = "srv",
              .port = "81",
              .path = "/go",
              .query = "?to=https://evil/x"},
        Parts{.text = "srv/x?u=http://evil", .host = "srv", .path = "/x", .query = "?u=http://evil"}));

class VNTUriRefused : public testing::TestWithParam<char const*>
{
};

// Refused are user information, ports above 65535 or not all digits, a second port, and anything
// between a closing bracket and the colon. The message must not contain pw, the password of the
// first row.
TEST_P(VNTUriRefused, ThrowsWithoutRepeatingTheText)
{
    try {
        VNTZVCore::Uri const uri(GetParam());
        FAIL() << "accepted " << GetParam() << " as host " << uri.Host << " port " << uri.Port;
    } catch (std::invalid_argument const& e) {
        EXPECT_EQ(std::string(e.what()).find("pw"), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Table, VNTUriRefused,
                         testing::Values("https://u:pw@h/p", "https://upw@h", "u:pw@h", "https://h:70000/p",
                                         "https://h:65536", "https://h:99999999999999999999999", "https://h:8o/p",
                                         "https://h:-1", "https://h: 80", "https://h:80:81", "https://[fe80::1]x:80/p",
                                         "https://[fe80::1]8443"));

TEST(VNTUri, ConvertsBackWithTheSeparatorBeforeThePath)
{
    // The string form joins protocol, ://, host, :, port and /, then the stored path, so a path
    // beginning with / gives a double slash.
    EXPECT_EQ(static_cast<std::string>(VNTZVCore::Uri("https://h:1/a")), "https://h:1//a");
    // The query is left out and the default port written in.
    EXPECT_EQ(static_cast<std::string>(VNTZVCore::Uri("http://h?q")), "http://h:80/");
}

TEST(VNTUri, ToLowerChangesTheGivenStringAndReturnsIt)
{
    // The last two bytes are above 0x7F and must come back unchanged while the ASCII letters are
    // lowered.
    std::string text = "ABC-d\xC3\x89";
    std::string& result = VNTZVCore::ToLower(text);
    EXPECT_EQ(&result, &text);
    EXPECT_EQ(text, "abc-d\xC3\x89");
}

} // namespace
