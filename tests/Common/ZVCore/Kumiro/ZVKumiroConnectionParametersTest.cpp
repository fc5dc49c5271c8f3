/*
 * Tests ZVKumiroConnectionParameters, a record of server, logon, TLS and client settings set
 * through chained setters. The tests check the defaults of a record made from server and port
 * alone, how disabling default certificate checks maps to a policy mode, that texts are copied in
 * rather than referenced, that operator< is a strict weak order over every field fit for a
 * std::map key, and that copies and assignments, also through the interface, carry every field in
 * text buffers of their own. Most records start from fullRecord, where every value differs from
 * its default, and change one field through changed.
 */
#include "ZVKumiroConnectionParameters.h"

#include "ZVProtocolKeys.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Record = ZVKumiroConnectionParameters;
using Change = std::function<void(ZVKumiroConnectionParametersIf&)>;

// Maps null to a visible marker so null and empty texts compare unequal and a failure prints
// something readable.
std::string text(char const* value)
{
    return value == nullptr ? "<null>" : value;
}

std::wstring text(wchar_t const* value)
{
    return value == nullptr ? L"<null>" : value;
}

// Every text set, every value away from its default.
Record fullRecord(unsigned short port = 2910)
{
    Record record("server.example", port);
    record.LogonUserName(L"user")
        .LogonPassword(L"secret")
        .SystemPassphrase("pass phrase 14")
        .AuthenticationProtocols(8)
        .EnableTracing(false)
        .EnableSSL(true)
        .UseTLSProtocolUpgrade(true)
        .ConnectTimeout(30)
        .ChooseOpenSSL(false)
        .OpenSSL_CAFile("/ca/file.pem")
        .OpenSSL_CADir("/ca/dir")
        .ClientHost("10.0.0.1")
        .ClientPort(4000)
        .LogonTimeout(20)
        .CertificateValidationPolicy({.mode = 2, .policy = "pinned"})
        .UseIPv4Only(true)
        .ServiceName("service")
        .ForceLegacyClient(true)
        .ServiceId("id-1");
    return record;
}

// Starts from the full record so each case differs from its partner only in the field the change
// sets.
Record changed(Change const& change)
{
    Record record = fullRecord();
    change(record);
    return record;
}

// Two records are equivalent when neither is less than the other, the test std::map applies to its
// keys.
bool equivalent(Record const& a, Record const& b)
{
    return !(a < b) && !(b < a);
}

// After checking equivalence, compares each text by content rather than by pointer, with null
// shown as a marker.
void expectSameFields(Record const& a, Record const& b)
{
    EXPECT_TRUE(equivalent(a, b));
    EXPECT_EQ(text(a.Server()), text(b.Server()));
    EXPECT_EQ(a.Port(), b.Port());
    EXPECT_EQ(text(a.LogonUserName()), text(b.LogonUserName()));
    EXPECT_EQ(text(a.LogonPassword()), text(b.LogonPassword()));
    EXPECT_EQ(text(a.SystemPassphrase()), text(b.SystemPassphrase()));
    EXPECT_EQ(text(a.OpenSSL_CAFile()), text(b.OpenSSL_CAFile()));
    EXPECT_EQ(text(a.OpenSSL_CADir()), text(b.OpenSSL_CADir()));
    EXPECT_EQ(text(a.ClientHost()), text(b.ClientHost()));
    EXPECT_EQ(a.CertificateValidationPolicy().policy, b.CertificateValidationPolicy().policy);
    EXPECT_EQ(a.ServiceId(), b.ServiceId());
}

} // namespace

// A record from server and port alone; the pass phrase default is whatever zvSystemPassPhrase
// returns, and a null server stays null.
TEST(ZVKumiroConnectionParameters, ARecordForServerAndPortHasEveryDefault)
{
    Record const record("host", 2910);
    EXPECT_EQ(text(record.Server()), "host");
    EXPECT_EQ(record.Port(), 2910);
    EXPECT_EQ(record.LogonUserName(), nullptr);
    EXPECT_EQ(record.LogonPassword(), nullptr);
    EXPECT_EQ(text(record.SystemPassphrase()), zvSystemPassPhrase());
    EXPECT_EQ(record.AuthenticationProtocols(), 16u);
    EXPECT_TRUE(record.EnableTracing());
    EXPECT_FALSE(record.EnableSSL());
    EXPECT_FALSE(record.UseTLSProtocolUpgrade());
    EXPECT_EQ(record.ConnectTimeout(), 10u);
    EXPECT_TRUE(record.ChooseOpenSSL());
    EXPECT_EQ(record.OpenSSL_CAFile(), nullptr);
    EXPECT_EQ(record.OpenSSL_CADir(), nullptr);
    EXPECT_FALSE(record.DisableDefaultCertChecks());
    EXPECT_EQ(record.ClientHost(), nullptr);
    EXPECT_EQ(record.ClientPort(), 0);
    EXPECT_EQ(record.LogonTimeout(), 15u);
    EXPECT_EQ(record.CertificateValidationPolicy().mode, 1);
    EXPECT_EQ(record.CertificateValidationPolicy().policy, "");
    EXPECT_FALSE(record.UseIPv4Only());
    EXPECT_EQ(record.ServiceName(), "");
    EXPECT_FALSE(record.ForceLegacyClient());
    EXPECT_EQ(record.ServiceId(), "");
    EXPECT_EQ(Record(nullptr, 1).Server(), nullptr);
}

TEST(ZVKumiroConnectionParameters, DisablingDefaultCertChecksKeepsAPinnedPolicy)
{
    struct Case
    {
        char const* name;
        ZVCertificateValidationPolicy start;
        bool disable;
        int mode;
    };
    // Disabling sets mode 0 unless the mode is 2, which is kept; enabling sets mode 1 from any
    // mode. The policy text stays as it was in every case, and DisableDefaultCertChecks reports
    // true for any mode but 1. For example mode 2 with pinned, then enabled, ends as mode 1 still
    // holding pinned.
    Case const cases[] = {
        {.name = "default, disabled", .start = {}, .disable = true, .mode = 0},
        {.name = "disabled, enabled again", .start = {.mode = 0, .policy = ""}, .disable = false, .mode = 1},
        {.name = "default, enabled", .start = {}, .disable = false, .mode = 1},
        {.name = "mode 2, disabled", .start = {.mode = 2, .policy = "pinned"}, .disable = true, .mode = 2},
        {.name = "mode 2, enabled", .start = {.mode = 2, .policy = "pinned"}, .disable = false, .mode = 1},
    };
    for (Case const& c : cases) {
        Record record("host", 1);
        record.CertificateValidationPolicy(c.start).DisableDefaultCertChecks(c.disable);
        EXPECT_EQ(record.CertificateValidationPolicy().mode, c.mode) << c.name;
        EXPECT_EQ(record.CertificateValidationPolicy().policy, c.start.policy) << c.name;
        EXPECT_EQ(record.DisableDefaultCertChecks(), c.mode != 1) << c.name;
    }
}

TEST(ZVKumiroConnectionParameters, TextsAreCopiedIn)
{
    // Writable arrays, so changing them after the calls shows whether the record kept copies of
    // its own.
    char server[] = "first";
    wchar_t password[] = L"pw";
    Record record(server, 1);
    record.LogonPassword(password).ClientHost(server);
    server[0] = 'X';
    password[0] = L'X';
    EXPECT_EQ(text(record.Server()), "first");
    EXPECT_EQ(text(record.ClientHost()), "first");
    EXPECT_EQ(text(record.LogonPassword()), L"pw");
    // Passing null clears a text back to null rather than to an empty text.
    record.LogonPassword(nullptr).ClientHost(nullptr).SetServer(nullptr);
    EXPECT_EQ(record.LogonPassword(), nullptr);
    EXPECT_EQ(record.ClientHost(), nullptr);
    EXPECT_EQ(record.Server(), nullptr);
}

TEST(ZVKumiroConnectionParameters, OrderIsAStrictWeakOrderOverEveryField)
{
    struct Case
    {
        char const* name;
        Record lesser;
        Record greater;
    };
    // Alias so each case reads as a change applied to the full record.
    auto const with = changed;
    // Each pair differs in one field, the lesser first. Null sorts before any text, a prefix
    // before its longer text, and upper case before lower by byte value; for flags, true sorts
    // first. The client port compares unsigned, so 1 is less than -1, while the policy mode
    // compares signed, so -1 is less than 0. The mode is compared before the policy text, so mode
    // 1 with z is less than mode 2 with a.
    Case const cases[] = {
        {"server null first", with([](auto& r) { r.SetServer(nullptr); }), with([](auto& r) { r.SetServer(""); })},
        {"server", with([](auto& r) { r.SetServer("a"); }), with([](auto& r) { r.SetServer("ab"); })},
        {"port", fullRecord(80), fullRecord(65535)},
        {"user name null first", with([](auto& r) { r.LogonUserName(nullptr); }),
         with([](auto& r) { r.LogonUserName(L"a"); })},
        {"user name", with([](auto& r) { r.LogonUserName(L"alice"); }), with([](auto& r) { r.LogonUserName(L"bob"); })},
        {"password null first", with([](auto& r) { r.LogonPassword(nullptr); }),
         with([](auto& r) { r.LogonPassword(L""); })},
        {"password", with([](auto& r) { r.LogonPassword(L"one"); }), with([](auto& r) { r.LogonPassword(L"two"); })},
        {"pass phrase null first", with([](auto& r) { r.SystemPassphrase(nullptr); }),
         with([](auto& r) { r.SystemPassphrase("a"); })},
        {"pass phrase", with([](auto& r) { r.SystemPassphrase("A"); }), with([](auto& r) { r.SystemPassphrase("a"); })},
        {"logon methods", with([](auto& r) { r.AuthenticationProtocols(8); }),
         with([](auto& r) { r.AuthenticationProtocols(16); })},
        {"tracing set first", with([](auto& r) { r.EnableTracing(true); }),
         with([](auto& r) { r.EnableTracing(false); })},
        {"SSL set first", with([](auto& r) { r.EnableSSL(true); }), with([](auto& r) { r.EnableSSL(false); })},
        {"upgrade set first", with([](auto& r) { r.UseTLSProtocolUpgrade(true); }),
         with([](auto& r) { r.UseTLSProtocolUpgrade(false); })},
        {"connect time-out", with([](auto& r) { r.ConnectTimeout(9); }), with([](auto& r) { r.ConnectTimeout(10); })},
        {"OpenSSL set first", with([](auto& r) { r.ChooseOpenSSL(true); }),
         with([](auto& r) { r.ChooseOpenSSL(false); })},
        {"CA file null first", with([](auto& r) { r.OpenSSL_CAFile(nullptr); }),
         with([](auto& r) { r.OpenSSL_CAFile("/"); })},
        {"CA file", with([](auto& r) { r.OpenSSL_CAFile("/a"); }), with([](auto& r) { r.OpenSSL_CAFile("/b"); })},
        {"CA folder", with([](auto& r) { r.OpenSSL_CADir(nullptr); }), with([](auto& r) { r.OpenSSL_CADir("/a"); })},
        {"client host", with([](auto& r) { r.ClientHost("10.0.0.1"); }),
         with([](auto& r) { r.ClientHost("10.0.0.2"); })},
        {"client port unsigned", with([](auto& r) { r.ClientPort(1); }), with([](auto& r) { r.ClientPort(-1); })},
        {"logon time-out", with([](auto& r) { r.LogonTimeout(1); }), with([](auto& r) { r.LogonTimeout(2); })},
        {"policy mode signed", with([](auto& r) { r.CertificateValidationPolicy({.mode = -1, .policy = ""}); }),
         with([](auto& r) { r.CertificateValidationPolicy({.mode = 0, .policy = ""}); })},
        {"policy mode", with([](auto& r) { r.CertificateValidationPolicy({.mode = 1, .policy = "z"}); }),
         with([](auto& r) { r.CertificateValidationPolicy({.mode = 2, .policy = "a"}); })},
        {"policy text in mode 2", with([](auto& r) { r.CertificateValidationPolicy({.mode = 2, .policy = "pin"}); }),
         with([](auto& r) { r.CertificateValidationPolicy({.mode = 2, .policy = "pinned"}); })},
        {"IPv4 only set first", with([](auto& r) { r.UseIPv4Only(true); }),
         with([](auto& r) { r.UseIPv4Only(false); })},
        {"service name", with([](auto& r) { r.ServiceName(""); }), with([](auto& r) { r.ServiceName("a"); })},
        {"legacy client set first", with([](auto& r) { r.ForceLegacyClient(true); }),
         with([](auto& r) { r.ForceLegacyClient(false); })},
        {"service id", with([](auto& r) { r.ServiceId("id-1"); }), with([](auto& r) { r.ServiceId("id-2"); })},
    };
    std::vector<Record> all;
    for (Case const& c : cases) {
        // Checks the pair one way, the other way, and that no record is less than itself.
        EXPECT_TRUE(c.lesser < c.greater) << c.name;
        EXPECT_FALSE(c.greater < c.lesser) << c.name;
        EXPECT_FALSE(c.lesser < c.lesser) << c.name;
        // Collects all 56 records of the 28 pairs for the transitivity checks below.
        all.push_back(c.lesser);
        all.push_back(c.greater);
    }
    // Policies apart from mode 2 are equal whatever their texts.
    EXPECT_TRUE(equivalent(with([](auto& r) { r.CertificateValidationPolicy({.mode = 1, .policy = "a"}); }),
                           with([](auto& r) { r.CertificateValidationPolicy({.mode = 1, .policy = "b"}); })));
    EXPECT_TRUE(equivalent(with([](auto& r) { r.CertificateValidationPolicy({.mode = 0, .policy = "a"}); }),
                           with([](auto& r) { r.CertificateValidationPolicy({.mode = 0, .policy = "b"}); })));
    // Transitive, and equivalence transitive too: what a std::map key needs.
    for (Record const& a : all)
        for (Record const& b : all)
            for (Record const& c : all) {
                // 56 cubed is 175616 triples, so ASSERT stops at the first counterexample instead
                // of reporting it many times over.
                if (a < b && b < c) {
                    ASSERT_TRUE(a < c);
                }
                if (equivalent(a, b) && equivalent(b, c)) {
                    ASSERT_TRUE(equivalent(a, c));
                }
            }
}

TEST(ZVKumiroConnectionParameters, CopiesCompareEqualAndOwnTheirTexts)
{
    // Covers copy construction and assignment both from the record and from the interface, plus
    // self-assignment through the interface and through an alias.
    Record const source = fullRecord();
    Record copied(source);
    Record fromInterface(static_cast<ZVKumiroConnectionParametersIf const&>(source));
    Record assigned("other", 1);
    assigned = source;
    Record assignedFromInterface(nullptr, 2);
    assignedFromInterface = static_cast<ZVKumiroConnectionParametersIf const&>(source);
    Record self = fullRecord();
    // Self-assignment by either route must leave every field as it was; self is compared with
    // source below, since both come from fullRecord.
    self = static_cast<ZVKumiroConnectionParametersIf const&>(self);
    Record* const alias = &self;
    self = *alias;
    for (Record const* copy : {&copied, &fromInterface, &assigned, &assignedFromInterface, &self}) {
        expectSameFields(*copy, source);
        // Different pointers with equal content show each copy holds its own texts.
        EXPECT_NE(copy->Server(), source.Server());
        EXPECT_NE(copy->LogonPassword(), source.LogonPassword());
    }
    // Copying through the interface carries the non-text fields too, each away from its default.
    EXPECT_EQ(fromInterface.CertificateValidationPolicy().mode, 2);
    EXPECT_EQ(fromInterface.ClientPort(), 4000);
    EXPECT_FALSE(fromInterface.EnableTracing());
    // Changing the copy leaves the source's password as it was; secret sorts before top secret, so
    // the source is now the lesser.
    copied.LogonPassword(L"top secret");
    EXPECT_EQ(text(source.LogonPassword()), L"secret");
    EXPECT_TRUE(source < copied);
}
