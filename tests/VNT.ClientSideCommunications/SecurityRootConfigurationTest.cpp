/*
 * Checks how the security root configuration files are read: the bootstrap file that seeds
 * directory discovery with one service, the datacenter id taken from a common file or a fallback
 * file, and per-service id records looked up under a component directory. Each table-driven test
 * writes only the files its case names into a fresh temporary directory, calls the reader, and
 * compares either the value or a fragment of the runtime_error text. outcomeOf folds a
 * value-or-exception call into one string, so a single expectation covers both results.
 */
#include "SecurityRootConfiguration.h"
#include "LocalServiceLookup.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

namespace {

using namespace VNT::ClientCommunications;
using zvtest::TempDir;
using zvtest::writeFile;

// The error text, or "" when the call succeeded with the expected value.
template <typename Call>
std::string outcomeOf(Call const& call, std::string const& expected)
{
    // Only std::runtime_error is caught; any other exception escapes the helper and fails the
    // test.
    try {
        std::string const value = call();
        // An empty string means success, so a wrong value gets the "value " prefix to keep it from
        // ever reading as success or as an error fragment.
        return value == expected ? "" : "value " + value;
    } catch (std::runtime_error const& error) {
        return error.what();
    }
}

// An unset file means no vntsecurity.config is written at all, which differs from an empty file;
// an error of "?" accepts any error text.
struct Bootstrap
{
    char const* name;
    std::optional<std::string> file; // none: no file
    std::string endpoint;
    std::string error; // part of the error text, "" for none
};

// A successful load yields exactly one service named v1-service, with certificate CERT and its URI
// taken from ssdsUri or empty when that key is absent. A missing or null certificate, text that is
// not JSON, a non-text URI and a missing file all throw.
TEST(SecurityRootConfiguration, SeedsDiscoveryFromTheBootstrapFile)
{
    Bootstrap const cases[] = {
        {.name = "complete",
         .file = R"({"ssdsUri":"https://dir/","ssdsBootstrapCertificate":"CERT"})",
         .endpoint = "https://dir/",
         .error = ""},
        {.name = "no uri", .file = R"({"ssdsBootstrapCertificate":"CERT"})", .endpoint = "", .error = ""},
        {.name = "no certificate",
         .file = R"({"ssdsUri":"https://dir/"})",
         .endpoint = "",
         .error = "Configuration does not have ssdsBootstrapCertificate set."},
        {.name = "null certificate",
         .file = R"({"ssdsUri":"u","ssdsBootstrapCertificate":null})",
         .endpoint = "",
         .error = "Configuration does not have ssdsBootstrapCertificate set."},
        {.name = "empty file", .file = "", .endpoint = "", .error = "?"},
        {.name = "not JSON", .file = "ssdsUri=x", .endpoint = "", .error = "?"},
        // Cut off while being written: the error says where, and no
        // certificate text reaches it.
        {.name = "half-written",
         .file = R"({"ssdsUri":"https://dir/","ssdsBootstrapCertificate":"MIIBkTCB+wIJAKHBfpeg)",
         .endpoint = "",
         .error = "ERROR: Parse failed at offset 74 due to error 'Missing a closing quotation mark in string.'."},
        {.name = "uri not text",
         .file = R"({"ssdsUri":5,"ssdsBootstrapCertificate":"C"})",
         .endpoint = "",
         .error = "?"},
        {.name = "missing", .file = {}, .endpoint = "", .error = "vntsecurity.config' for read."},
    };
    // A new TempDir per case keeps a file written by an earlier case from being read by a later
    // one.
    for (Bootstrap const& bootstrap : cases) {
        TempDir root;
        if (bootstrap.file)
            writeFile(root.file("vntsecurity.config"), *bootstrap.file);
        try {
            auto const seed = getSsdsSeedNodesFromBootstrapConfigFile(root.path(), [] { return 1u; });
            // Reaching this line in a case that expects an error fails the test, because success
            // is expected only where error is empty.
            EXPECT_EQ(bootstrap.error, "") << bootstrap.name;
            ServiceList const all = seed->getAllServices();
            ASSERT_EQ(all.size(), 1u) << bootstrap.name;
            // The single seed service is also the only local service, so both lists hold exactly
            // one entry.
            ASSERT_EQ(seed->getLocalServices().size(), 1u) << bootstrap.name;
            EXPECT_EQ(all.front()->getName(), "v1-service");
            EXPECT_EQ(all.front()->getEndpointUri(), bootstrap.endpoint);
            EXPECT_EQ(all.front()->getEndpointCertificate(), "CERT");
        } catch (std::runtime_error const& error) {
            EXPECT_NE(bootstrap.error, "") << bootstrap.name << ": " << error.what();
            // "?" pins no text, only that a runtime_error was thrown. Other cases match a
            // substring, so the temporary directory prefix in the message can differ from run to
            // run.
            if (bootstrap.error != "?") {
                EXPECT_NE(std::string(error.what()).find(bootstrap.error), std::string::npos)
                    << bootstrap.name << ": " << error.what();
            }
        }
    }
}

// An unset common means no common.config is written. An unset file means neither the KV directory
// nor datacenterid.config exists.
struct Datacenter
{
    char const* name;
    std::optional<std::string> common;
    std::optional<std::string> file;
    std::string outcome; // "" when the id is "dc-1", else part of the error
};

// A non-empty <DatacenterId> element in common.config is used first. An empty, line-end-only or
// unclosed element, or an empty common file, falls back to KV/datacenterid.config. A trailing LF,
// CR LF or CR is trimmed, and an embedded line break is rejected so the value can be sent as a
// header.
TEST(SecurityRootConfiguration, ReadsTheDatacenterIdAsAHeaderSafeValue)
{
    Datacenter const cases[] = {
        {.name = "common element",
         .common = "<x><DatacenterId>dc-1</DatacenterId></x>",
         .file = "other",
         .outcome = ""},
        {.name = "empty element", .common = "<DatacenterId></DatacenterId>", .file = "dc-1", .outcome = ""},
        {.name = "element of line ends", .common = "<DatacenterId>\r\n</DatacenterId>", .file = "dc-1", .outcome = ""},
        {.name = "element never closed", .common = "<DatacenterId>dc-9", .file = "dc-1", .outcome = ""},
        {.name = "no common file", .common = {}, .file = "dc-1", .outcome = ""},
        {.name = "file ends in LF", .common = {}, .file = "dc-1\n", .outcome = ""},
        {.name = "file ends in CR LF", .common = {}, .file = "dc-1\r\n", .outcome = ""},
        {.name = "element ends in CR", .common = "<DatacenterId>dc-1\r</DatacenterId>", .file = {}, .outcome = ""},
        {.name = "line break inside", .common = {}, .file = "dc\r\nX-Injected: 1", .outcome = "line break"},
        {.name = "no file at all", .common = "", .file = {}, .outcome = "KV/datacenterid.config' for read."},
    };
    for (Datacenter const& datacenter : cases) {
        TempDir root;
        if (datacenter.common)
            writeFile(root.file("common.config"), *datacenter.common);
        if (datacenter.file) {
            // KV is created only when the fallback file is wanted, so the no-file case finds
            // neither the directory nor the file.
            ASSERT_EQ(::mkdir(root.file("KV").c_str(), 0755), 0);
            writeFile(root.file("KV/datacenterid.config"), *datacenter.file);
        }
        std::string const outcome =
            outcomeOf([&] { return loadDatacenterId(root.path(), root.file("common.config")); }, "dc-1");
        if (datacenter.outcome.empty())
            EXPECT_EQ(outcome, "") << datacenter.name;
        else
            EXPECT_NE(outcome.find(datacenter.outcome), std::string::npos) << datacenter.name << ": " << outcome;
    }
}

// An unset json means no record file is written for that service.
struct Record
{
    char const* service;
    std::optional<std::string> json;
    std::string outcome; // "" when the id is "guid-1", else part of the error
};

// A record needs both Version and Guid, and Guid is the id returned. An empty name, or one
// containing "/" or "..", is rejected with "Refused" instead of reaching the for-read error a
// missing record gives.
TEST(LocalServiceLookup, ReadsTheIdOfEachLocallyEnrolledService)
{
    Record const records[] = {
        {.service = "accounting", .json = R"({"Version":"1.0","Guid":"guid-1"})", .outcome = ""},
        {.service = "routing", .json = R"({"Version":"7.5","Guid":"guid-1"})", .outcome = ""},
        {.service = "no-version", .json = R"({"Guid":"guid-1"})", .outcome = "Version"},
        {.service = "no-guid", .json = R"({"Version":"1.0"})", .outcome = "Guid"},
        {.service = "broken", .json = R"({"Version":)", .outcome = "?"},
        {.service = "never-enrolled", .json = {}, .outcome = "never-enrolled.config' for read."},
        {.service = "../escape", .json = {}, .outcome = "Refused"},
        {.service = "a/b", .json = {}, .outcome = "Refused"},
        {.service = "", .json = {}, .outcome = "Refused"},
    };
    TempDir root;
    // The reader is built before any Components directory exists, so constructing the lookup does
    // not require the Services directory.
    ConfigReader reader(
        std::make_shared<LocalServiceLookup>(LocalServiceLookup::ServiceRecordsOf(root.path(), "zvprintclient")));
    ASSERT_EQ(::mkdir(root.file("Components").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(root.file("Components/zvprintclient").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(root.file("Components/zvprintclient/Services").c_str(), 0755), 0);
    // All records share one Services directory; each case reads only the file named after its own
    // service.
    for (Record const& record : records) {
        if (record.json)
            writeFile(root.file("Components/zvprintclient/Services/") + record.service + ".config", *record.json);
        std::string const outcome = outcomeOf([&] { return reader.getServiceId(record.service); }, "guid-1");
        if (record.outcome.empty())
            EXPECT_EQ(outcome, "") << record.service;
        else if (record.outcome == "?")
            EXPECT_NE(outcome, "") << record.service;
        else
            EXPECT_NE(outcome.find(record.outcome), std::string::npos) << record.service << ": " << outcome;
    }
    // The client component name is checked too: an empty name, ".." and "a/b" each make
    // ServiceRecordsOf itself throw.
    for (char const* client : {"", "..", "a/b"})
        EXPECT_THROW(LocalServiceLookup::ServiceRecordsOf(root.path(), client), std::runtime_error) << client;
}

// Only the first element's text is returned. Text with no element, or with an opening tag but no
// closing tag, gives an empty string.
TEST(SecurityRootConfiguration, FindsTheFirstDatacenterElementOnly)
{
    EXPECT_EQ(extractDatacenterId("<DatacenterId>a</DatacenterId><DatacenterId>b</DatacenterId>"), "a");
    EXPECT_EQ(extractDatacenterId("no element"), "");
    EXPECT_EQ(extractDatacenterId("<DatacenterId>"), "");
}

} // namespace
