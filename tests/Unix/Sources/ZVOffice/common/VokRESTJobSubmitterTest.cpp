// The REST job submitter against a scripted TLS peer on the daemon's port
// 127.0.0.1:2938 (each case in a private network namespace): registration,
// the tracking mode and its waits, the bytes of every request of an upload,
// and each failure's text; then the routing daemon's peer, which keeps
// the job it is sent.
#include "VokRESTJobSubmitter.h"
#include "ChildProcess.h"
#include "TempDir.h"
#include "ZVCupsSignals.h"
#include "ZVSignalWait.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

std::string const kQueue = "/inputqueue/printers/17";
std::wstring const kGuid = L"6f1c2a90-0d1e-4c55-9b7a-2f3e4d5c6b7a";
// The content and metadata targets the uploads are expected at, both built from kGuid.
std::string const kContent = "/api/documents/6f1c2a90-0d1e-4c55-9b7a-2f3e4d5c6b7a/content/1.0";
std::string const kMetadata = "/api/documents/6f1c2a90-0d1e-4c55-9b7a-2f3e4d5c6b7a/metadata/1.0";

// Hashes with OpenSSL's EVP_Digest and writes each byte as two lowercase hex digits, high nibble
// first, so the result can be compared with the body_sha256 text in the peer's log.
std::string sha256(std::string const& bytes)
{
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static char const hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned i = 0; i < length; ++i)
        text += {hex[digest[i] >> 4], hex[digest[i] & 15]};
    return text;
}

// A JSON string literal of the text (quotes and backslashes escaped).
std::string quoted(std::string const& text)
{
    // Only quotes and backslashes get a backslash; every other character, control characters
    // included, is copied as it is.
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// One scripted answer in the peer's fixed form; the Location header is added only for a non-empty
// location. For example, answer(503) gives {"form": "fixed", "status": 503, "body": ""}.
std::string answer(int status, std::string const& body = "", std::string const& location = "")
{
    std::string form = "{\"form\": \"fixed\", \"status\": " + std::to_string(status) + ", \"body\": " + quoted(body);
    if (!location.empty())
        form += ", \"headers\": [[\"Location\", " + quoted(location) + "]]";
    return form + "}";
}

// kRegistered is a 201 naming kQueue, kTrack a 200 whose body reads as Track, and kNotReady a bare
// 503.
std::string const kRegistered = answer(201, "", kQueue);
std::string const kTrack = answer(200, R"({"TrackingMode":"Track"})");
std::string const kNotReady = answer(503);

// One connection whose requests get the answers in order; it then stays
// open and logs whatever else comes.
std::string script(std::vector<std::string> const& answers)
{
    // Two answers A and B give {"connections": [{"exchanges": [{"answer": [A]}, {"answer": [B]}],
    // "end": "wait"}]}.
    std::string exchanges;
    for (auto const& form : answers)
        exchanges += (exchanges.empty() ? "" : ", ") + std::string("{\"answer\": [") + form + "]}";
    return "{\"connections\": [{\"exchanges\": [" + exchanges + "], \"end\": \"wait\"}]}";
}

std::string const& certificateFolder()
{
    // Function-local statics: the folder and its certificates are made once, on the first call,
    // and reused by every later peer.
    static zvtest::TempDir folder;
    static bool const made = zvtest::runChild(ZV_TEST_PYTHON, {ZV_TEST_PYTHON, ZV_TEST_PEERS_DIR "/tls_peer.py",
                                                               "--make-certs", folder.path()})
                                 .exitStatus == 0;
    // Checked on every call, so a failed generation fails each test that starts a peer, not only
    // the first.
    EXPECT_TRUE(made);
    return folder.path();
}

// One request as the peer logged it; contentType stays empty without a Content-Type header, and
// bodySha256 stays empty when the log has no body_sha256.
struct Request
{
    std::string method;
    std::string target;
    std::string contentType;
    std::size_t bodyLength = 0;
    std::string bodySha256;
};

// The daemon's REST side as a TLS peer with a self-signed certificate,
// which the submitter must take.
class DaemonPeer
{
public:
    explicit DaemonPeer(std::vector<std::string> const& answers)
    {
        // The script goes into this peer's own folder, next to its log and ready file.
        zvtest::writeFile(m_dir.file("script.json"), script(answers));
        m_process = std::make_unique<zvtest::PeerProcess>(
            std::vector<std::string>{ZV_TEST_PYTHON, ZV_TEST_PEERS_DIR "/tls_peer.py", "--start", "first", "--cert-dir",
                                     certificateFolder(), "--cert", "self", "--host", "127.0.0.1", "--port", "2938",
                                     "--script", m_dir.file("script.json"), "--log", m_dir.file("log.jsonl"),
                                     "--ready-file", m_dir.file("ready")},
            m_dir.file("ready"));
    }
    // Tests assert this before building a submitter.
    bool ready() const { return m_process->ready(); }

    // Rereads the whole log on each call and keeps only "request" records, in log order. Lines
    // that do not parse are skipped, headers are [name, value] pairs, and the Content-Type name
    // must match exactly, the last match winning.
    std::vector<Request> requests() const
    {
        std::vector<Request> found;
        for (auto const& line : zvtest::readLines(m_dir.file("log.jsonl"))) {
            rapidjson::Document record;
            record.Parse(line.c_str());
            if (record.HasParseError() || std::string(record["event"].GetString()) != "request")
                continue;
            Request request{.method = record["method"].GetString(),
                            .target = record["target"].GetString(),
                            .contentType = "",
                            .bodyLength = record["body_length"].GetUint64(),
                            .bodySha256 = record.HasMember("body_sha256") ? record["body_sha256"].GetString() : ""};
            for (auto const& field : record["headers"].GetArray())
                if (std::string(field[0].GetString()) == "Content-Type")
                    request.contentType = field[1].GetString();
            found.push_back(request);
        }
        return found;
    }

private:
    // Declared before m_process, so it is destroyed after it: the peer object goes before the
    // folder holding its script and log.
    zvtest::TempDir m_dir;
    std::unique_ptr<zvtest::PeerProcess> m_process;
};

// Records the pauses asked for instead of sleeping.
struct PauseLog
{
    std::vector<std::chrono::milliseconds> pauses;
    VokRESTWaits waits()
    {
        // Only pause is set. The lambda captures this, so the log must outlive every use of the
        // returned waits.
        return {.pause = [this](std::chrono::milliseconds time) { pauses.push_back(time); }};
    }
};

// The tests expect these arguments to come back as PortName, Name, URI and ServerName in the
// registration body. Building the submitter is what sends the registration and the queue ask.
std::unique_ptr<VokRESTJobSubmitter> submitterFor(VokRESTWaits const& waits = {})
{
    return std::make_unique<VokRESTJobSubmitter>(L"Floor 2", L"Floor 2 \u00e9", L"ipp://printer.local/Floor%202",
                                                 L"workstation-7", nullptr, waits);
}

// The text of what building the submitter threw; "" when it did not throw.
std::string failureOf(VokRESTWaits const& waits = {})
{
    // The submitter is dropped at once; only whether it throws, and what, matters.
    try {
        submitterFor(waits);
    } catch (VokPassthroughPrinter const& passthrough) {
        // Caught before std::exception, so a passthrough gets its own prefix whatever it derives
        // from.
        return std::string("passthrough: ") + passthrough.what();
    } catch (std::exception const& failure) {
        return failure.what();
    }
    return "";
}

class CancelCodeReset : public ::testing::Test
{
protected:
    // Clears the cancel code and the signal wake after each test, so a cancel set in one test
    // cannot end the next one's waits.
    ~CancelCodeReset() override
    {
        gError = 0;
        zvSignalWakeClear();
    }
};

using VokRESTJobSubmitterTest = CancelCodeReset;

// The body is checked by hash and length, in the order ServerName, Name, PortName, URI; the wide é
// in the name must arrive as its UTF-8 bytes.
TEST_F(VokRESTJobSubmitterTest, RegistersThePrinterAsOneJsonObjectThenAsksItsQueue)
{
    DaemonPeer peer({kRegistered, kTrack});
    ASSERT_TRUE(peer.ready());
    EXPECT_EQ(failureOf(), "");
    auto const requests = peer.requests();
    // Exactly two requests: building sends nothing but the registration and one queue ask.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/inputqueue");
    EXPECT_EQ(requests[0].contentType, "application/json");
    std::string const record = "{\"ServerName\":\"workstation-7\",\"Name\":\"Floor 2 \xc3\xa9\",\"PortName\":\"Floor "
                               "2\",\"URI\":\"ipp://printer.local/Floor%202\"}";
    EXPECT_EQ(requests[0].bodySha256, sha256(record));
    EXPECT_EQ(requests[0].bodyLength, record.size());
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].target, kQueue);
    EXPECT_EQ(requests[1].bodyLength, 0u);
}

struct ModeCase
{
    char const* name;
    std::vector<std::string> answers;
    std::string failure; // "" when the submitter is built
    // How many requests the peer must have seen, which shows where building stopped.
    std::size_t requests;
};

TEST_F(VokRESTJobSubmitterTest, BuildingEndsAsTheRegistrationAndTheTrackingModeSay)
{
    std::string const registrationFailed = "Printer registration request failed.";
    // 201 and 303 register only with a Location. 302 and 500 count as refused even with one. A
    // failed registration never asks the queue, which gives one request, and a 404 on the queue
    // fails even with a valid body.
    ModeCase const cases[] = {
        {.name = "303 names the queue", .answers = {answer(303, "", kQueue), kTrack}, .failure = "", .requests = 2},
        {.name = "passthrough",
         .answers = {kRegistered, answer(200, R"({"TrackingMode":"Passthrough"})")},
         .failure = "passthrough: VokPassthroughPrinter",
         .requests = 2},
        {.name = "lower-case mode",
         .answers = {kRegistered, answer(200, R"({"TrackingMode":"track"})")},
         .failure = "Unrecognized tracking mode.",
         .requests = 2},
        {.name = "numeric mode",
         .answers = {kRegistered, answer(200, R"({"TrackingMode":2})")},
         .failure = "'Tracking' has incorrect type.",
         .requests = 2},
        {.name = "empty queue answer",
         .answers = {kRegistered, answer(200)},
         .failure = "No response body was supplied in the get input queue response.",
         .requests = 2},
        {.name = "2xx without Location",
         .answers = {answer(200)},
         .failure = "Printer registration response did not contain a Location header.",
         .requests = 1},
        {.name = "303 without Location",
         .answers = {answer(303)},
         .failure = "Printer registration response did not contain a Location header.",
         .requests = 1},
        {.name = "registration refused",
         .answers = {answer(500, "", kQueue)},
         .failure = registrationFailed,
         .requests = 1},
        {.name = "302 is no registration",
         .answers = {answer(302, "", kQueue)},
         .failure = registrationFailed,
         .requests = 1},
        {.name = "queue unknown",
         .answers = {kRegistered, answer(404, R"({"TrackingMode":"Track"})")},
         .failure = "Get input queue request failed.",
         .requests = 2},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        DaemonPeer peer(c.answers);
        ASSERT_TRUE(peer.ready());
        EXPECT_EQ(failureOf(), c.failure);
        EXPECT_EQ(peer.requests().size(), c.requests);
    }
}

// Nothing listens: the first request, the printer's registration, finds
// no daemon.
TEST_F(VokRESTJobSubmitterTest, WithoutADaemonTheConnectionFails)
{
    // No peer is started, so nothing listens on the port, and the failed connection reports the
    // registration's text.
    EXPECT_EQ(failureOf(), "Printer registration request failed.");
}

TEST_F(VokRESTJobSubmitterTest, AnUnreadyQueueIsAskedAgainAfterASecondUntilItAnswers)
{
    // Three 503s, then Track: one pause of a second before each re-ask and none after the answer
    // that reads.
    DaemonPeer peer({kRegistered, kNotReady, kNotReady, kNotReady, kTrack});
    ASSERT_TRUE(peer.ready());
    PauseLog log;
    EXPECT_EQ(failureOf(log.waits()), "");
    EXPECT_EQ(log.pauses, std::vector<std::chrono::milliseconds>(3, 1000ms));
    auto const requests = peer.requests();
    ASSERT_EQ(requests.size(), 5u);
    // Every re-ask is a GET of the Location target; the printer is never registered again.
    for (std::size_t i = 1; i < requests.size(); ++i)
        EXPECT_EQ(requests[i].method + " " + requests[i].target, "GET " + kQueue);
}

struct GiveUpCase
{
    char const* name;
    // Set before building, because the constructor makes the asks.
    bool cancelled; // the cancel code is set before the first answer
    std::size_t asks;
    std::size_t pauses;
};

TEST_F(VokRESTJobSubmitterTest, TheUnreadyQueueIsGivenUpAtTheAnswerLimitOrOnCancel)
{
    // The script holds 301 not-ready answers, more than are asked for, so the limit comes from the
    // submitter: 300 asks, with 299 pauses between them and none after the last. With the cancel
    // code set there is one ask and no pause. Both cases end with the same text as a refused queue
    // request.
    GiveUpCase const cases[] = {
        {.name = "a daemon that stays unready", .cancelled = false, .asks = 300, .pauses = 299},
        {.name = "a job cancelled before", .cancelled = true, .asks = 1, .pauses = 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> answers = {kRegistered};
        answers.insert(answers.end(), 301, kNotReady);
        answers.push_back(kTrack);
        DaemonPeer peer(answers);
        ASSERT_TRUE(peer.ready());
        gError = c.cancelled ? kZVCupsJobCancelled : 0;
        PauseLog log;
        EXPECT_EQ(failureOf(log.waits()), "Get input queue request failed.");
        EXPECT_EQ(log.pauses.size(), c.pauses);
        EXPECT_EQ(peer.requests().size(), 1 + c.asks);
    }
}

// The pause is the one the backend uses, measured around; SIGTERM comes
// through the backend's own handler once the first pause has begun.
TEST_F(VokRESTJobSubmitterTest, SigtermDuringTheSecondsWaitEndsItAtOnce)
{
    DaemonPeer peer({kRegistered, kNotReady, kNotReady, kTrack});
    ASSERT_TRUE(peer.ready());
    // The real handlers and the real sleep are used. The canceller waits until the first pause has
    // begun, then sends SIGTERM to this process.
    zvInstallCupsSignalHandlers();
    std::atomic<bool> pausing{false};
    std::vector<std::chrono::steady_clock::duration> slept;
    VokRESTWaits const waits{.pause = [&](std::chrono::milliseconds time) {
        auto const start = std::chrono::steady_clock::now();
        pausing = true;
        zvSignalAwareSleep(time);
        slept.push_back(std::chrono::steady_clock::now() - start);
    }};
    std::thread canceller([&] {
        while (!pausing)
            std::this_thread::sleep_for(1ms);
        kill(getpid(), SIGTERM);
    });
    std::string const failure = failureOf(waits);
    // Set again so the canceller's loop ends even if building never paused; otherwise join would
    // hang.
    pausing = true;
    canceller.join();
    EXPECT_EQ(failure, "Get input queue request failed.");
    EXPECT_EQ(gError, kZVCupsJobCancelled);
    ASSERT_EQ(slept.size(), 1u);
    // Well under the second asked for, so the sleep ended early, and no ask follows: registration
    // plus one ask gives two requests.
    EXPECT_LT(slept[0], 900ms);
    EXPECT_EQ(peer.requests().size(), 2u);
    // Only SIGTERM is put back to its default for the tests that follow.
    std::signal(SIGTERM, SIG_DFL);
}

// Deterministic bytes, zeros included, with byte i the low eight bits of (i * 7919) >> 3; for i =
// 1, 7919 >> 3 = 989, which keeps 221.
std::string jobBytes(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7919) >> 3);
    return bytes;
}

std::vector<std::string> okAnswers(std::size_t count)
{
    // Registration and Track, then count bare 204s, one for each upload request.
    std::vector<std::string> answers = {kRegistered, kTrack};
    answers.insert(answers.end(), count, answer(204));
    return answers;
}

void startJob(VokRESTJobSubmitter& submitter, unsigned long spoolerId)
{
    // The quotes in the document name check the escaping in the metadata.
    submitter.StartJob(L"Quarterly \"report\".pdf", kGuid, L"Floor 2", L"Floor 2", L"ipp://printer.local/Floor%202",
                       L"workstation-7", spoolerId, L"workstation-7", L"anna");
}

TEST_F(VokRESTJobSubmitterTest, AJobGoesUpAsMetadataPiecesAtTheirOffsetsAndTheEndMark)
{
    std::size_t const piece = 262144;
    std::string const job = jobBytes(5000000);
    // Ceiling division: 5,000,000 bytes in pieces of 262,144 makes 20 pieces, the last 19,264
    // bytes long.
    std::size_t const pieces = (job.size() + piece - 1) / piece;
    DaemonPeer peer(okAnswers(pieces + 2));
    ASSERT_TRUE(peer.ready());
    auto submitter = submitterFor();
    // The id is above 32 bits, but the metadata is expected to carry 42, its low 32 bits.
    startJob(*submitter, 0x100000000UL + 42);
    for (std::size_t at = 0; at < job.size(); at += piece)
        submitter->WriteJobData(reinterpret_cast<unsigned char const*>(job.data()) + at,
                                static_cast<long>(std::min(piece, job.size() - at)));
    submitter->EndJob();

    auto const requests = peer.requests();
    // Registration, queue ask, metadata, one PUT per WriteJobData call, and the end mark: 2 + 1 +
    // 20 + 1 = 24.
    ASSERT_EQ(requests.size(), 2 + 1 + pieces + 1);
    Request const& metadata = requests[2];
    EXPECT_EQ(metadata.method + " " + metadata.target, "PUT " + kMetadata);
    EXPECT_EQ(metadata.contentType, "application/json");
    // Members are in alphabetical order, and the name's quotes arrive escaped.
    EXPECT_EQ(metadata.bodySha256,
              sha256("{\"documentname\":\"Quarterly \\\"report\\\".pdf\",\"guid\":\"6f1c2a90-0d1e-4c55-9b7a-"
                     "2f3e4d5c6b7a\",\"portname\":\"Floor 2\",\"printername\":\"Floor 2\",\"printeruri\":\"ipp://"
                     "printer.local/Floor%202\",\"printserver\":\"workstation-7\",\"spoolerid\":42,"
                     "\"submittingclientname\":\"workstation-7\",\"user\":\"anna\"}"));
    for (std::size_t i = 0; i < pieces; ++i) {
        Request const& content = requests[3 + i];
        std::size_t const at = i * piece;
        SCOPED_TRACE("piece at " + std::to_string(at));
        // Each piece goes to the content target at its own starting offset, with no Content-Type
        // header.
        EXPECT_EQ(content.method + " " + content.target, "PUT " + kContent + "?offset=" + std::to_string(at));
        EXPECT_EQ(content.contentType, "");
        EXPECT_EQ(content.bodySha256, sha256(job.substr(at, piece)));
    }
    Request const& end = requests.back();
    // The end mark names the total size, 5,000,000, and carries no body.
    EXPECT_EQ(end.method + " " + end.target, "PUT " + kContent + "?offset=5000000&EOF");
    EXPECT_EQ(end.bodyLength, 0u);
}

TEST_F(VokRESTJobSubmitterTest, AJobWithoutDataEndsAtOffsetZeroRightAfterItsMetadata)
{
    DaemonPeer peer(okAnswers(2));
    ASSERT_TRUE(peer.ready());
    // This constructor takes the job's fields itself and still registers; its registration Name is
    // "Floor 2", without the é.
    VokRESTJobSubmitter submitter(L"empty.txt", kGuid, L"Floor 2", L"Floor 2", L"ipp://printer.local/Floor%202",
                                  L"workstation-7", 7, L"workstation-7", L"anna");
    submitter.StartJob();
    submitter.EndJob();
    auto const requests = peer.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].bodySha256,
              sha256("{\"ServerName\":\"workstation-7\",\"Name\":\"Floor 2\",\"PortName\":\"Floor "
                     "2\",\"URI\":\"ipp://printer.local/Floor%202\"}"));
    EXPECT_EQ(requests[2].method + " " + requests[2].target, "PUT " + kMetadata);
    // With no data written, the end mark follows the metadata directly, at offset 0.
    EXPECT_EQ(requests[3].method + " " + requests[3].target, "PUT " + kContent + "?offset=0&EOF");
}

struct UploadFailureCase
{
    char const* name;
    std::size_t refused; // the upload request answered 500, counted from the metadata
    std::string failure;
};

TEST_F(VokRESTJobSubmitterTest, ARefusedUploadRequestThrowsItsOwnText)
{
    // refused indexes the upload requests: 0 is the metadata, 1 and 2 the two pieces of 600 and
    // 400 bytes, 3 the end mark.
    UploadFailureCase const cases[] = {
        {.name = "metadata", .refused = 0, .failure = "Error when submitting job metadata."},
        {.name = "second piece", .refused = 2, .failure = "Error when submitting job data."},
        {.name = "end mark", .refused = 3, .failure = "Error when submitting end of job data."},
    };
    std::string const data = jobBytes(1000);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto answers = okAnswers(4);
        answers[2 + c.refused] = answer(500);
        DaemonPeer peer(answers);
        ASSERT_TRUE(peer.ready());
        auto submitter = submitterFor();
        std::string failure;
        // All four calls share one try, so the first throw skips the rest.
        try {
            startJob(*submitter, 1);
            submitter->WriteJobData(reinterpret_cast<unsigned char const*>(data.data()), 600);
            submitter->WriteJobData(reinterpret_cast<unsigned char const*>(data.data()) + 600, 400);
            submitter->EndJob();
        } catch (std::runtime_error const& error) {
            failure = error.what();
        }
        EXPECT_EQ(failure, c.failure);
        // The refused request is the last one sent: 2 building requests, then refused + 1 uploads.
        EXPECT_EQ(peer.requests().size(), 3 + c.refused);
    }
}

// The routing daemon's own peer on the same port: it keeps each job it is
// sent and logs what it did with every request.
class RoutingDaemon
{
public:
    // Here the script sets the daemon's behaviour instead of listing answers, and each stored job
    // goes into this peer's folder.
    explicit RoutingDaemon(std::string const& script)
    {
        zvtest::writeFile(m_dir.file("script.json"), script);
        m_process = std::make_unique<zvtest::PeerProcess>(
            std::vector<std::string>{ZV_TEST_PYTHON, ZV_TEST_PEERS_DIR "/routing_daemon.py", "--cert-dir",
                                     certificateFolder(), "--cert", "self", "--script", m_dir.file("script.json"),
                                     "--jobs-dir", m_dir.path(), "--log", m_dir.file("log.jsonl"), "--ready-file",
                                     m_dir.file("ready")},
            m_dir.file("ready"));
    }
    bool ready() const { return m_process->ready(); }

    // Each logged record of the event, as its JSON text.
    std::vector<std::string> events(std::string const& event) const
    {
        std::vector<std::string> found;
        for (auto const& line : zvtest::readLines(m_dir.file("log.jsonl"))) {
            rapidjson::Document record;
            record.Parse(line.c_str());
            if (!record.HasParseError() && record.HasMember("event") && event == record["event"].GetString())
                found.push_back(line);
        }
        return found;
    }
    // The values of one member over the event's records, as text.
    std::vector<std::string> values(std::string const& event, char const* member) const
    {
        std::vector<std::string> found;
        for (auto const& line : events(event)) {
            rapidjson::Document record;
            record.Parse(line.c_str());
            auto const& value = record[member];
            // Strings come back as they are and integers as decimal text, so status 503 gives
            // "503".
            found.push_back(value.IsString() ? value.GetString() : std::to_string(value.GetInt64()));
        }
        return found;
    }

private:
    zvtest::TempDir m_dir;
    std::unique_ptr<zvtest::PeerProcess> m_process;
};

TEST_F(VokRESTJobSubmitterTest, AFiveMegabyteJobReachesTheDaemonWhole)
{
    // Three 503s before the 200, so three pauses, which the pause log records without sleeping.
    RoutingDaemon daemon("{\"tracking\": {\"not_ready\": 3}}");
    ASSERT_TRUE(daemon.ready());
    std::size_t const piece = 262144;
    // 5 MiB is exactly 20 pieces of 262,144; the extra 1000 bytes make a 21st write, matching the
    // 21 pieces the daemon must report.
    std::string const job = jobBytes(5 * 1024 * 1024 + 1000);
    PauseLog log;
    auto submitter = submitterFor(log.waits());
    startJob(*submitter, 9);
    for (std::size_t at = 0; at < job.size(); at += piece)
        submitter->WriteJobData(reinterpret_cast<unsigned char const*>(job.data()) + at,
                                static_cast<long>(std::min(piece, job.size() - at)));
    submitter->EndJob();

    EXPECT_EQ(log.pauses.size(), 3u);
    EXPECT_EQ(daemon.values("tracking", "status"), (std::vector<std::string>{"503", "503", "503", "200"}));
    // The daemon's hash of what it stored matches only if every piece landed whole at its offset.
    EXPECT_EQ(daemon.values("job_stored", "sha256"), std::vector<std::string>{sha256(job)});
    EXPECT_EQ(daemon.values("job_stored", "size"), std::vector<std::string>{std::to_string(job.size())});
    EXPECT_EQ(daemon.values("job_stored", "pieces"), std::vector<std::string>{"21"});
    // One "side" record, valued "rest".
    EXPECT_EQ(daemon.values("side", "side"), std::vector<std::string>{"rest"});
}

struct DaemonCase
{
    char const* name;
    std::string script;
    std::string failure;
};

TEST_F(VokRESTJobSubmitterTest, TheDaemonsRegistrationAndTrackingAnswersDecideTheBuilding)
{
    // A 303 counts as registered before, and a null location drops the Location header. Every
    // case, the failing registration included, expects exactly one input_queue record with a
    // status.
    DaemonCase const cases[] = {
        {.name = "registered before", .script = R"({"register": {"status": 303}})", .failure = ""},
        {.name = "passthrough",
         .script = R"({"tracking": {"mode": "Passthrough"}})",
         .failure = "passthrough: VokPassthroughPrinter"},
        {.name = "lower case",
         .script = R"({"tracking": {"mode": "track"}})",
         .failure = "Unrecognized tracking mode."},
        {.name = "a number", .script = R"({"tracking": {"mode": 1}})", .failure = "'Tracking' has incorrect type."},
        {.name = "no Location",
         .script = R"({"register": {"status": 201, "location": null}})",
         .failure = "Printer registration response did not contain a Location header."},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        RoutingDaemon daemon(c.script);
        ASSERT_TRUE(daemon.ready());
        EXPECT_EQ(failureOf(), c.failure);
        EXPECT_EQ(daemon.values("input_queue", "status").size(), 1u);
    }
}

} // namespace
