// The parameters are the pools' key: their order decides which connections
// are shared.
#include "VNTZVKumiroConnectionParameters.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using VNTZVCore::ZVCertificateValidationPolicy;
using VNTZVCore::ZVKumiroConnectionParameters;
using VNTZVCore::ZVKumiroConnectionParametersIf;

using Change = std::function<void(ZVKumiroConnectionParametersIf&)>;

// Starts from the defaults and applies only the change a case needs, so each pair differs just in
// the fields it tests.
ZVKumiroConnectionParameters made(char const* server, unsigned short port, Change const& change)
{
    ZVKumiroConnectionParameters p(server, port);
    change(p);
    return p;
}

void none(ZVKumiroConnectionParametersIf&) {}

// Captures mode and the certificate pointer by value; the literals passed here outlive every use.
Change policy(int mode, char const* certificate)
{
    return [=](ZVKumiroConnectionParametersIf& p) {
        p.CertificateValidationPolicy(ZVCertificateValidationPolicy{.mode = mode, .certificate = certificate});
    };
}

TEST(VntConnectionParameters, StartWithTheirDefaults)
{
    // Defaults: TLS off, connect time-out 3, no client host or port, policy mode 1 with an empty
    // certificate.
    ZVKumiroConnectionParameters const p("srv", 8443);
    EXPECT_EQ(p.Server(), "srv");
    EXPECT_EQ(p.Port(), 8443);
    EXPECT_FALSE(p.EnableSSL());
    EXPECT_EQ(p.ConnectTimeout(), 3u);
    EXPECT_EQ(p.ClientHost(), "");
    EXPECT_EQ(p.ClientPort(), 0);
    EXPECT_EQ(p.CertificateValidationPolicy().mode, 1);
    EXPECT_EQ(p.CertificateValidationPolicy().certificate, "");
}

TEST(VntConnectionParameters, AreOrderedFieldByFieldInTheKeyOrder)
{
    struct Case
    {
        char const* what;
        ZVKumiroConnectionParameters less;
        // Each pair also differs in a later field in the opposite direction, so the earlier field
        // must decide. The key order is server, port, TLS (on sorts first), connect time-out,
        // client host, client port (compared unsigned, so -1 sorts last) and policy mode, with the
        // certificate compared only in mode 2.
        ZVKumiroConnectionParameters more;
    } const cases[] = {
        {"server bytes", made("a", 9, none), made("b", 1, none)},
        {"server length", made("a", 9, none), made("aa", 1, none)},
        {"port", made("a", 1, [](auto& p) { p.EnableSSL(false); }), made("a", 2, [](auto& p) { p.EnableSSL(true); })},
        {"TLS on first", made("a", 1, [](auto& p) { p.EnableSSL(true).ConnectTimeout(9); }),
         made("a", 1, [](auto& p) { p.ConnectTimeout(1); })},
        {"connect time-out", made("a", 1, [](auto& p) { p.ConnectTimeout(2).ClientHost("z"); }),
         made("a", 1, [](auto& p) { p.ConnectTimeout(3); })},
        {"client host", made("a", 1, [](auto& p) { p.ClientHost("h1").ClientPort(9); }),
         made("a", 1, [](auto& p) { p.ClientHost("h2"); })},
        {"client port unsigned", made("a", 1, [](auto& p) { p.ClientPort(1); }),
         made("a", 1, [](auto& p) { p.ClientPort(-1); })},
        {"policy mode", made("a", 1, policy(0, "z")), made("a", 1, policy(2, "a"))},
        {"certificate in mode 2", made("a", 1, policy(2, "a")), made("a", 1, policy(2, "b"))},
    };
    // Checking both directions makes sure the order is strict and not merely true both ways.
    for (auto const& c : cases) {
        EXPECT_TRUE(c.less < c.more) << c.what;
        EXPECT_FALSE(c.more < c.less) << c.what;
    }
}

TEST(VntConnectionParameters, IgnoreTheCertificateTextOutsideMode2)
{
    // In modes 0 and 1 the certificate text takes no part in the key, so the two values are
    // equivalent.
    for (int mode : {0, 1}) {
        ZVKumiroConnectionParameters const a = made("a", 1, policy(mode, "one"));
        ZVKumiroConnectionParameters const b = made("a", 1, policy(mode, "two"));
        EXPECT_FALSE(a < b) << mode;
        EXPECT_FALSE(b < a) << mode;
    }
}

TEST(VntConnectionParameters, CopyEveryFieldThroughTheInterface)
{
    ZVKumiroConnectionParameters const source = made("srv", 7, [](auto& p) {
        p.EnableSSL(true).ConnectTimeout(9).ClientHost("127.0.0.2").ClientPort(4000);
        p.CertificateValidationPolicy(ZVCertificateValidationPolicy{.mode = 2, .certificate = "pin"});
    });
    // Copying through the interface reference makes the converting constructor and assignment run
    // instead of the implicit copies.
    ZVKumiroConnectionParametersIf const& asInterface = source;
    ZVKumiroConnectionParameters constructed(asInterface);
    ZVKumiroConnectionParameters assigned("other", 1);
    assigned = asInterface;
    for (auto const* copy : {&constructed, &assigned}) {
        EXPECT_FALSE(*copy < source);
        EXPECT_FALSE(source < *copy);
        EXPECT_EQ(copy->ClientHost(), "127.0.0.2");
        EXPECT_EQ(copy->CertificateValidationPolicy().certificate, "pin");
    }
    // Assigning an object to itself through the interface must leave its fields unchanged.
    assigned = static_cast<ZVKumiroConnectionParametersIf const&>(assigned);
    EXPECT_EQ(assigned.Server(), "srv");
}

} // namespace
