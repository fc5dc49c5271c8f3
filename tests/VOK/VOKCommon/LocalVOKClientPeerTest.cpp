// The daemon client and the model view against the routing daemon peer on
// its fixed port (each case in a private network namespace): connecting
// whether the daemon switches to TLS or not, the request bodies as the
// daemon received them, refusals and answers that lack a value, a dropped
// or silent daemon, and no secret in the trace.
#include "LocalVOKClient.h"
#include "PeerRun.h"
#include "PrinterModels.h"
#include "TraceFileFixture.h"
#include "ZVProtocolKeys.h"
#include "ZVStringConv.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using zvkumirotest::Peer;

namespace {

// Sent as the release key and searched for in the trace after every test, so it must never appear
// there.
constexpr wchar_t kReleaseKey[] = L"rk-7391-never-traced";
constexpr wchar_t kGuid[] = L"6B29FC40-CA47-1067-B31D-00DD010662DA";

// Lowercase hex of the SHA-256 digest, 64 characters, in the same form as the body_sha256 field of
// the daemon's log.
std::string sha256Hex(std::string const& bytes)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size(), digest);
    std::string hex;
    char two[3];
    for (unsigned char byte : digest) {
        std::snprintf(two, sizeof two, "%02x", byte);
        hex += two;
    }
    return hex;
}

class LocalVOKClientPeerTest : public zvtest::TraceFileTest
{
protected:
    void TearDown() override
    {
        // Runs for every test, before the base class tear-down.
        expectNoSecretInTrace();
        zvtest::TraceFileTest::TearDown();
    }

    void start(std::string const& script)
    {
        peer.reset(); // its port is the next one's
        // The script is JSON text that configures the daemon. An ASSERT failing here returns only
        // from this helper, so the calling test goes on running.
        peer = std::make_unique<Peer>("routing_daemon.py", script);
        ASSERT_TRUE(peer->ready());
    }

    bool registerJob(LocalVOKClient& client, unsigned long& vokJobId)
    {
        // The fixed arguments reappear in the expected body of the byte-for-byte test: job 12, the
        // GUID, Floor2, alice and Personal.
        return client.RegisterJob(12, kGuid, L"Floor2", true, false, nullptr, nullptr, L"alice", L"Personal", 0,
                                  vokJobId);
    }

    std::size_t count(char const* event, std::vector<std::string> const& texts = {}) const
    {
        // The number of entries Peer::log returns for the event with these texts.
        return peer->log(event, texts).size();
    }

    void expectNoSecretInTrace()
    {
        std::string trace;
        for (auto const& line : zvtest::readLines(path))
            trace += line + "\n";
        // A non-empty trace keeps the absence checks below from passing with nothing traced. The
        // release key is converted to narrow text before the search.
        EXPECT_FALSE(trace.empty());
        for (std::string const& secret : {zvSystemPassPhrase(), zvParameterKey(), W2Astring(kReleaseKey)})
            EXPECT_EQ(trace.find(secret), std::string::npos) << "a secret in the trace";
    }

    std::unique_ptr<Peer> peer;
};

TEST_F(LocalVOKClientPeerTest, ConnectLogsOnWhetherTheDaemonSwitchesToTlsOrNot)
{
    struct UpgradeCase
    {
        char const* upgrade;
        char const* tls;
    };
    for (UpgradeCase const c : {UpgradeCase{"offer", "\"tls\": true"}, UpgradeCase{"ignore", "\"tls\": false"},
                                UpgradeCase{"none", "\"tls\": false"}}) {
        // Each behaviour gets a fresh daemon, so its log counts start from zero.
        start(std::string("{\"upgrade\": \"") + c.upgrade + "\"}");
        LocalVOKClient client("127.0.0.1");
        ASSERT_TRUE(client.Connect()) << c.upgrade << " code " << client.m_ulLastErrorCode;
        unsigned long vokJobId = 0;
        EXPECT_TRUE(registerJob(client, vokJobId)) << c.upgrade;
        EXPECT_EQ(vokJobId, 1001u) << c.upgrade;
        // Exactly one credentials step happens before logon, and one RegisterJob step happens
        // after it, with the TLS flag matching whether the daemon offered the switch.
        EXPECT_EQ(count("request", {"\"step\": \"credentials\"", "\"logged_on\": false"}), 1u) << c.upgrade;
        EXPECT_EQ(count("request", {"\"step\": \"RegisterJob\"", c.tls, "\"logged_on\": true"}), 1u) << c.upgrade;
        EXPECT_EQ(client.m_ulLastErrorCode, 0u);
    }
}

TEST_F(LocalVOKClientPeerTest, TheDaemonReceivesTheJobRequestsByteForByte)
{
    start("{}");
    LocalVOKClient client("127.0.0.1");
    unsigned long vokJobId = 0;
    ASSERT_TRUE(registerJob(client, vokJobId));
    ASSERT_TRUE(client.SetReleaseKey(vokJobId, kReleaseKey));
    // The XML text is escaped again inside JobInformation, so "&amp;" becomes "&amp;amp;" and "<"
    // becomes "&lt;", as the informed body shows.
    ASSERT_TRUE(client.AddJobInfo(vokJobId, L"<jobinfo><Project>A&amp;B</Project></jobinfo>"));

    std::string const registered = "<Request><JobId>12</JobId><VOKJobGUID>6B29FC40-CA47-1067-B31D-00DD010662DA"
                                   "</VOKJobGUID><Printer>Floor2</Printer><PageCount>-1</PageCount>"
                                   "<CostPreview>0</CostPreview><SubmitAccount>alice</SubmitAccount>"
                                   "<SubmitAccountType>Personal</SubmitAccountType></Request>";
    std::string const released =
        "<Request><VOKJobId>1001</VOKJobId><ReleaseKey>" + W2Astring(kReleaseKey) + "</ReleaseKey></Request>";
    std::string const informed = "<Request><VOKJobId>1001</VOKJobId><JobInformation>&lt;jobinfo&gt;&lt;Project&gt;"
                                 "A&amp;amp;B&lt;/Project&gt;&lt;/jobinfo&gt;</JobInformation></Request>";
    struct SentCase
    {
        char const* request;
        std::string body;
    };
    for (SentCase const& c :
         {SentCase{"RegisterJob", registered}, SentCase{"SetReleaseKey", released}, SentCase{"AddJobInfo", informed}}) {
        // The body goes with its NUL; the release key shows hidden in the
        // log, so the digest of the whole body is the common measure.
        std::string const digest = sha256Hex(c.body + std::string(1, '\0'));
        EXPECT_EQ(count("rpc", {std::string("\"request\": \"") + c.request + "\"", "\"nul\": true",
                                "\"body_sha256\": \"" + digest + "\""}),
                  1u)
            << c.request;
    }
    // Only the bodies without a key are matched as plain text. The release-key body is covered by
    // the digest alone.
    EXPECT_EQ(count("rpc", {"\"text\": \"" + registered + "\""}), 1u);
    EXPECT_EQ(count("rpc", {"\"text\": \"" + informed + "\""}), 1u);
    EXPECT_EQ(count("release_key_set", {"\"vok_job_id\": 1001"}), 1u);
    EXPECT_EQ(count("job_info_added", {"\"vok_job_id\": 1001"}), 1u);
}

TEST_F(LocalVOKClientPeerTest, ThePrinterAndJobRequestsReadTheDaemonsAnswers)
{
    start("{}");
    LocalVOKClient client("127.0.0.1");
    ASSERT_TRUE(client.RegisterPrinter(L"Floor2", L"10.0.0.9", L"lp1", L"", L"Acme", L"Jet 100", true));
    ASSERT_TRUE(client.RegisterPrinter(L"Hall", L"10.0.0.7", L"", L"", L"Zeta", L"Z 9", false));
    // A printer registered with a queue sends Queue, while one without a queue sends port 9100
    // instead.
    EXPECT_EQ(count("rpc", {"<Queue>lp1</Queue><Manufacturer>"}), 1u);
    EXPECT_EQ(count("rpc", {"<PortNumber>9100</PortNumber><Manufacturer>"}), 1u);

    // Sentinel values show which outputs the answer leaves untouched.
    std::wstring host, queue, model, unused = L"untouched", counters = L"kept", extra = L"kept";
    unsigned long linesPerPage = 66, portNumber = 0;
    bool hold = false, noWait = true, mono = true;
    ASSERT_TRUE(client.GetPrinterInformation(L"Floor2", L"Floor2", host, queue, model, unused, counters, extra,
                                             linesPerPage, portNumber, hold, noWait, mono));
    EXPECT_EQ(host, L"10.0.0.9");
    EXPECT_EQ(queue, L"lp1");
    EXPECT_EQ(model, L"Jet 100");
    EXPECT_TRUE(hold);
    // Values the daemon left out keep what the caller had.
    EXPECT_EQ(unused, L"untouched");
    EXPECT_EQ(counters, L"kept");
    EXPECT_EQ(linesPerPage, 66u);
    EXPECT_TRUE(noWait);

    ASSERT_TRUE(client.GetPrinterInformation(L"Hall", L"Hall", host, queue, model, unused, counters, extra,
                                             linesPerPage, portNumber, hold, noWait, mono));
    EXPECT_EQ(portNumber, 9100u);
    EXPECT_FALSE(hold);

    std::wstring printers;
    ASSERT_TRUE(client.GetPrinters(printers));
    // Printer names come back comma-separated, in registration order.
    EXPECT_EQ(printers, L"Floor2,Hall");
    ASSERT_TRUE(client.DeRegisterPrinter(L"Hall", L"Hall"));
    EXPECT_FALSE(client.GetPrinterInformation(L"Hall", L"Hall", host, queue, model, unused, counters, extra,
                                              linesPerPage, portNumber, hold, noWait, mono));
    // After de-registration, a lookup of Hall fails with code 2, and the message names the
    // printer.
    EXPECT_EQ(client.m_ulLastErrorCode, 2u);
    EXPECT_NE(client.m_sLastErrorMsg.find("Hall"), std::string::npos);

    unsigned long jobId = 0;
    ASSERT_TRUE(client.GetNewJobID(jobId));
    EXPECT_EQ(jobId, 1u);
    // The hostname set here fills both PrintServer and ClientWorkstation in the StartJob body.
    client.m_wsHostname = L"ws-17";
    unsigned long vokJobId = 0, mask = 9, size = 9, pages = 9;
    std::wstring certificate, spool, accounting, rules;
    ASSERT_TRUE(client.StartJob(jobId, L"Floor2", L"Floor2", L"alice", L"report.pdf", vokJobId, certificate, spool,
                                mask, size, pages, accounting, rules));
    EXPECT_EQ(vokJobId, 1001u);
    EXPECT_EQ(mask, 0u);
    EXPECT_EQ(count("rpc", {"<PrintServer>ws-17</PrintServer>", "<ClientWorkstation>ws-17</ClientWorkstation>"}), 1u);
    EXPECT_TRUE(client.EndJob(vokJobId, L"", 0));
    // An unknown VOK job id fails with code 3.
    EXPECT_FALSE(client.EndJob(4242, L"", 0));
    EXPECT_EQ(client.m_ulLastErrorCode, 3u);
}

TEST_F(LocalVOKClientPeerTest, AFailedRequestLeavesANonZeroCodeAndTheReason)
{
    struct RefusalCase
    {
        char const* name;
        std::string rpc;
        unsigned long code;
        std::string message;
    };
    RefusalCase const cases[] = {
        {.name = "refused with a message",
         .rpc = R"("RegisterJob": {"values": {"RetVal": 7, "Message": "Printer not allowed"}})",
         .code = 7,
         .message = "Printer not allowed"},
        {.name = "refused without a message",
         .rpc = R"("RegisterJob": {"values": {"RetVal": 9}})",
         .code = 9,
         .message = ""},
        {.name = "no return value",
         .rpc = R"("RegisterJob": {"values": {"RetVal": null}})",
         .code = 302,
         .message = "Can't get VOK error code. ulErr = 302 paramName = 'RetVal'."},
        {.name = "accepted without a job id",
         .rpc = R"("RegisterJob": {"values": {"VOKJobId": null}})",
         .code = 302,
         .message = "RegisterJob failed: the answer holds no 'VOKJobId'."},
        {.name = "no Response list",
         .rpc = R"("RegisterJob": {"body": "<Answer><RetVal>0</RetVal></Answer>"})",
         .code = 302,
         .message = "RegisterJob failed: the answer holds no 'Response' list."},
        {.name = "not a parameter list", .rpc = R"("RegisterJob": {"body": "<Response>"})", .code = 300, .message = ""},
        {.name = "server error status", .rpc = R"("RegisterJob": {"status": 500})", .code = 108, .message = ""},
    };
    // The daemon answered in every case, so m_bLastAnswered is set, and none is retried. A
    // non-zero RetVal gives its own code and message, a missing value gives 302, an unparsable
    // list gives 300, and HTTP 500 gives 108.
    for (RefusalCase const& c : cases) {
        start("{\"rpc\": {" + c.rpc + "}}");
        LocalVOKClient client("127.0.0.1");
        unsigned long vokJobId = 0;
        EXPECT_FALSE(registerJob(client, vokJobId)) << c.name;
        EXPECT_EQ(client.m_ulLastErrorCode, c.code) << c.name;
        EXPECT_EQ(client.m_sLastErrorMsg, c.message) << c.name;
        EXPECT_TRUE(client.m_bLastAnswered) << c.name;
        // An answer that began was never asked for again.
        EXPECT_EQ(count("rpc", {"\"request\": \"RegisterJob\""}), 1u) << c.name;
    }
}

TEST_F(LocalVOKClientPeerTest, ARequestTheDaemonNeverSawIsSentAgainOnANewLoggedOnConnection)
{
    struct DropCase
    {
        char const* name;
        std::string faults;
        bool registers;
        unsigned long connections;
    };
    DropCase const cases[] = {
        {.name = "dropped once",
         .faults = R"([{"on": "RegisterJob", "action": "drop"}])",
         .registers = true,
         .connections = 2},
        {.name = "dropped five times",
         .faults = R"([{"on": "RegisterJob", "action": "drop", "times": 5}])",
         .registers = true,
         .connections = 6},
        {.name = "dropped six times",
         .faults = R"([{"on": "RegisterJob", "action": "drop", "times": 6}])",
         .registers = false,
         .connections = 6},
    };
    // Dropping once or five times still registers, on the 2nd and 6th connection. A sixth drop
    // fails after six connections, so six tries are the most made.
    for (DropCase const& c : cases) {
        start("{\"faults\": " + c.faults + "}");
        LocalVOKClient client("127.0.0.1");
        unsigned long vokJobId = 0;
        EXPECT_EQ(registerJob(client, vokJobId), c.registers) << c.name;
        EXPECT_EQ(client.m_ulLastErrorCode == 0, c.registers) << c.name << " code " << client.m_ulLastErrorCode;
        // A request that was always dropped counts as unanswered.
        EXPECT_EQ(client.m_bLastAnswered, c.registers) << c.name;
        EXPECT_EQ(count("job_registered"), c.registers ? 1u : 0u) << c.name;
        EXPECT_EQ(count("connected"), c.connections) << c.name;
        // Every try runs on a connection of its own that was logged on first.
        EXPECT_EQ(count("request", {"\"step\": \"credentials\""}), c.connections) << c.name;
        EXPECT_EQ(count("request", {"\"step\": \"RegisterJob\"", "\"logged_on\": true"}), c.connections) << c.name;
    }
}

TEST_F(LocalVOKClientPeerTest, AConnectionTheDaemonClosedAfterAnAnswerIsOpenedAgainForTheNextRequest)
{
    start(R"({"faults": [{"on": "RegisterJob", "action": "close_after_answer"}]})");
    LocalVOKClient client("127.0.0.1");
    unsigned long vokJobId = 0;
    ASSERT_TRUE(registerJob(client, vokJobId));
    EXPECT_TRUE(client.SetReleaseKey(vokJobId, kReleaseKey)) << client.m_ulLastErrorCode;
    EXPECT_EQ(count("release_key_set"), 1u);
    // Each connection logs on once, so opening a second one after the close shows as two
    // credentials steps.
    EXPECT_EQ(count("request", {"\"step\": \"credentials\""}), 2u);
}

TEST_F(LocalVOKClientPeerTest, ASilentDaemonIsNotAskedTwice)
{
    start(R"({"faults": [{"on": "RegisterJob", "action": "silence"}]})");
    LocalVOKClient client("127.0.0.1");
    unsigned long vokJobId = 0;
    // A request the daemon received but never answered fails, is marked unanswered and is sent
    // only once.
    EXPECT_FALSE(registerJob(client, vokJobId));
    EXPECT_NE(client.m_ulLastErrorCode, 0u);
    EXPECT_FALSE(client.m_bLastAnswered);
    EXPECT_EQ(count("request", {"\"step\": \"RegisterJob\""}), 1u);
}

// A daemon that sends its answer a byte a second holds the request no
// longer than its limit, however many bytes come: the request is told as
// unanswered (the job held, not refused) and not sent again.
TEST_F(LocalVOKClientPeerTest, ADaemonThatDribblesItsAnswerIsUnansweredAtTheRequestsLimit)
{
    start(R"({"faults": [{"on": "RegisterJob", "action": "dribble", "seconds": 1}]})");
    LocalVOKClient client("127.0.0.1");
    ASSERT_TRUE(client.Connect());
    unsigned long vokJobId = 0;
    auto const started = std::chrono::steady_clock::now();
    EXPECT_FALSE(registerJob(client, vokJobId));
    auto const took = std::chrono::steady_clock::now() - started;
    // The time allowed runs from one second under the request limit to five seconds over it,
    // whatever the number of dribbled bytes. m_bLastRanOut is set on this path.
    EXPECT_LT(took, std::chrono::seconds(LocalVOKClient::kRequestSeconds + 5));
    EXPECT_GE(took, std::chrono::seconds(LocalVOKClient::kRequestSeconds - 1));
    EXPECT_FALSE(client.m_bLastAnswered);
    EXPECT_TRUE(client.m_bLastRanOut);
    EXPECT_EQ(client.m_sLastErrorMsg, "did not answer within 15 s");
    EXPECT_EQ(count("request", {"\"step\": \"RegisterJob\""}), 1u);
    EXPECT_EQ(count("fault", {"\"action\": \"dribble\""}), 1u);
}

TEST_F(LocalVOKClientPeerTest, AFailedConnectLeavesTheTransportCode)
{
    // No peer is started here, so Connect fails with a transport code and an empty message.
    LocalVOKClient client("127.0.0.1");
    EXPECT_FALSE(client.Connect());
    EXPECT_NE(client.m_ulLastErrorCode, 0u);
    EXPECT_EQ(client.m_sLastErrorMsg, "");
    std::wstring models = L"kept";
    EXPECT_FALSE(client.GetPrinterModels(models));
    // A failed fetch leaves the caller's string as it was.
    EXPECT_EQ(models, L"kept");
}

// Manufacturer id 3 appears three times, once under "Acme Renamed". Models are chosen by exact
// manufacturer name, so Jet 200 is never listed under "Acme".
std::string const kModelsScript =
    R"({"models": [)"
    R"({"manufacturer": "Acme", "manufacturer_id": 3, "internal_model": "A1", "internal_model_id": 31,)"
    R"( "model": "Jet 100", "model_id": 310},)"
    R"({"manufacturer": "Zeta", "manufacturer_id": 5, "internal_model": "Z", "internal_model_id": 51,)"
    R"( "model": "Z 9", "model_id": 510},)"
    R"({"manufacturer": "Acme Renamed", "manufacturer_id": 3, "internal_model": "A2", "internal_model_id": 32,)"
    R"( "model": "Jet 200", "model_id": 320},)"
    R"({"manufacturer": "Acme", "manufacturer_id": 3, "internal_model": "A3", "internal_model_id": 33,)"
    R"( "model": "Jet 300", "model_id": 330}]})";

TEST_F(LocalVOKClientPeerTest, TheModelViewAnswersFromTheDaemonsList)
{
    start(kModelsScript);
    PrinterModels view(true);
    auto const manufacturers = view.GetManufacturers();
    // One name per manufacturer id; id 3 comes out as "Acme".
    EXPECT_EQ(manufacturers, (std::map<unsigned long, std::wstring>{{3, L"Acme"}, {5, L"Zeta"}}));

    struct ModelsCase
    {
        std::wstring manufacturer;
        std::vector<std::wstring> models;
    };
    // The name match is case-sensitive: "acme" gets no models, just as an unknown maker gets none.
    // Models keep the daemon's list order.
    for (ModelsCase const& c : {ModelsCase{L"Acme", {L"Jet 100", L"Jet 300"}}, ModelsCase{L"Zeta", {L"Z 9"}},
                                ModelsCase{L"acme", {}}, ModelsCase{L"Nobody", {}}}) {
        std::vector<std::wstring> names;
        for (PrinterModel const& model : view.GetModels(c.manufacturer)) {
            EXPECT_EQ(model.GetManufacturer(), c.manufacturer);
            names.push_back(model.GetModel());
        }
        EXPECT_EQ(names, c.models) << W2Astring(c.manufacturer);
    }
    std::vector<PrinterModel> const acme = view.GetModels(L"Acme");
    ASSERT_EQ(acme.size(), 2u);
    EXPECT_EQ(acme[1].GetModelID(), 330u);
    EXPECT_EQ(acme[1].GetInternalModel(), L"A3");
    EXPECT_EQ(acme[1].GetInternalModelID(), 33u);
    EXPECT_EQ(acme[1].GetManufacturerID(), 3u);
    // Every question asks the daemon anew.
    EXPECT_EQ(count("rpc", {"\"request\": \"GetPrinterModels\""}), 6u);
}

TEST_F(LocalVOKClientPeerTest, TheModelViewIsEmptyWithoutADaemon)
{
    // With no daemon running, loading fails and both lookups return empty.
    PrinterModels view(false);
    EXPECT_FALSE(view.LoadFromVOK());
    EXPECT_TRUE(view.GetManufacturers().empty());
    EXPECT_TRUE(view.GetModels(L"Acme").empty());
}

} // namespace
