// The send backend's whole job against an in-process relay, routing-server
// port and login controller: request bodies and headers, the data buffers,
// and the status lines and exit status of every way a job can end.
#include "ZVTransBackend.h"
#include "BackendTestSupport.h"
#include "ChildProcess.h"
#include "FakeRelay.h"
#include "PeerRun.h"
#include "ScopedEnv.h"
#include "TraceFileFixture.h"
#include "ZVCupsSignals.h"
#include "ZVFdIO.h"
#include "ZVParameterDecrypter.h"
#include "ZVProtocolKeys.h"
#include "ZVProtocol_Transport.h"
#include "ZVSignalWait.h"

#include "ZVTransSubmission.h"
#include "ZVVersion.h"
#include "zvCFRef.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <pthread.h>
#include <pwd.h>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace zvTransBackendTest {

using zvtest::FakeLoginDialogue;
using zvtest::FakeRelay;
using zvtest::RelayReply;
using zvtest::RelayRequest;

// How the backend gave up root: the test process keeps its own rights.
struct RightsGivenUp
{
    std::vector<ZVBackendRights> kept;
    std::size_t controllerCallsBefore = 0;
    bool succeeds = true;
    FakeLoginDialogue const* controller = nullptr;
};
RightsGivenUp s_rights;

bool fakeLimitRights(ZVBackendRights keep)
{
    s_rights.kept.push_back(keep);
    s_rights.controllerCallsBefore = s_rights.controller != nullptr ? s_rights.controller->calls.size() : 0;
    return s_rights.succeeds;
}

constexpr char kURI[] = "zvtrans://127.0.0.1/P1";
constexpr char kSent[] = "INFO: Connecting to Login Controller\nINFO: Sending print job\nINFO: Print job sent\n";

std::string patternBytes(std::size_t count)
{
    std::string bytes(count, '\0');
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

class ZVTransJob : public ::testing::Test
{
protected:
    // The queue cupsd names to every backend it starts.
    zvtest::ScopedEnv const m_printer{"PRINTER", "Floor_2"};

    void SetUp() override { s_rights = RightsGivenUp{{}, 0, true, &m_controller}; }
    void TearDown() override
    {
        gError = 0;
        zvSignalWakeClear();
        zvtest::writePrefs("");
    }

    // Runs the backend on a print file holding data, or on printFile when
    // set; the relay must outlive the run.
    int run(FakeRelay const& relay, std::string const& data = "%!PS\nshowpage\n", std::string printFile = "",
            int serverPort = -1)
    {
        if (printFile.empty()) {
            printFile = m_dir.file("job.ps");
            std::ofstream(printFile, std::ios::binary) << data;
        }
        ZVVOKJobPorts ports;
        ports.relayPort = relay.port();
        ports.serverPort = serverPort >= 0 ? serverPort : m_server.port();
        return runWith(ports, {kURI, "42", "jdoe", "Report", "1", "", printFile});
    }

    int runWith(ZVVOKJobPorts const& ports, std::vector<std::string> args)
    {
        ZVCupsReporter const reporter(m_status->file(), m_discovery.file());
        ZVTransBackend backend(reporter, m_controller, ports, policyQuestion(), m_relayWait, fakeLimitRights);
        return runOn(backend, std::move(args));
    }

    // Runs the backend on the arguments as cupsd passes them; the user they
    // name is the job's for the scheduler's answers.
    int runOn(ZVTransBackend& backend, std::vector<std::string> args)
    {
        m_jobUser = args.size() > 2 ? args[2] : std::string();
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        return backend.Run(static_cast<int>(args.size()), argv.data());
    }

    // A new job in the same test: fresh status lines and controller.
    void startOver()
    {
        m_status = std::make_unique<zvtest::CapturedStream>();
        m_controller = FakeLoginDialogue();
        gError = 0;
    }

    std::string status() const { return m_status->text(); }

    // Runs the backend with the relay at relayPort.
    int runWithRelayAt(int relayPort)
    {
        std::string const file = m_dir.file("job.ps");
        zvtest::writeFile(file, "%!PS\nshowpage\n");
        ZVVOKJobPorts ports;
        ports.relayPort = relayPort;
        ports.serverPort = m_server.port();
        return runWith(ports, {kURI, "42", "jdoe", "Report", "1", "", file});
    }

    // Returns once the job's status lines hold text, or after some seconds.
    void awaitStatus(std::string const& text) const
    {
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (status().find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    // The scheduler's answer: m_policy (of a job of the user the job's
    // arguments name), the destination and job asked kept.
    ZVDestinationPolicyQuestion policyQuestion()
    {
        return [this](ZVJobDestination const& destination, ZVCupsReporter const&, unsigned long cupsJobId,
                      ZVRootNoteStore const&) {
            m_asked.push_back(destination);
            m_askedJob = cupsJobId;
            return zvtest::acceptedAt(destination, m_policy, m_jobUser);
        };
    }

    zvtest::TempDir m_dir;
    std::unique_ptr<zvtest::CapturedStream> m_status = std::make_unique<zvtest::CapturedStream>();
    zvtest::CapturedStream m_discovery;
    zvtest::LoopbackListener m_server;
    FakeLoginDialogue m_controller;
    // By default that of a queue the set-up utility made.
    ZVQueuePolicyAnswer m_policy = zvtest::named(kZVAuthenticatedOpPolicy);
    std::string m_jobUser;
    // Short: a relay that never comes holds the job within a second.
    ZVServiceWaitTiming m_relayWait{std::chrono::milliseconds(50), std::chrono::milliseconds(100),
                                    std::chrono::seconds(1)};
    std::vector<ZVJobDestination> m_asked;
    unsigned long m_askedJob = 0;
};

// A "Date" field for a 401 of the relay.
std::string dateField(std::time_t at)
{
    std::tm fields{};
    ::gmtime_r(&at, &fields);
    char text[64];
    std::strftime(text, sizeof text, "Date: %a, %d %b %Y %H:%M:%S GMT", &fields);
    return text;
}

TEST_F(ZVTransJob, SendsTheFiveRequestsThroughTheRelay)
{
    m_controller.jobInfo = {{"Billing", "R&D"}};
    FakeRelay relay;
    ASSERT_EQ(run(relay), kTransExitOK);
    EXPECT_EQ(status(), kSent);

    std::vector<RelayRequest> const requests = relay.requests();
    std::vector<std::string> ops;
    for (RelayRequest const& request : requests)
        ops.push_back(request.op());
    EXPECT_EQ(ops,
              (std::vector<std::string>{"StartJob", "SetReleaseKey", "AddJobInfo", "WriteBinaryJobBuffer", "EndJob"}));
    EXPECT_EQ(requests[0].body, "<Request><PrintServer>127.0.0.1</PrintServer><Printer>P1</Printer>"
                                "<SubmitAccount>jdoe</SubmitAccount><SubmitAccountType>Personal</SubmitAccountType>"
                                "<DocumentName>Report</DocumentName><ClientWorkstation>127.0.0.1</ClientWorkstation>"
                                "<CostPreview>0</CostPreview></Request>");
    EXPECT_EQ(requests[1].body,
              "<Request>\n\t<VOKJobId>300</VOKJobId>\n\t<ReleaseKey>a&lt;b</ReleaseKey>\n</Request>\n");
    // The document is escaped once as itself and once more as element text.
    EXPECT_EQ(requests[2].body,
              "<Request>\n\t<VOKJobId>300</VOKJobId>\n\t<JobInformation>&lt;jobinfo&gt;&lt;Billing&gt;"
              "R&amp;amp;D&lt;/Billing&gt;&lt;/jobinfo&gt;</JobInformation>\n</Request>\n");
    EXPECT_EQ(requests[3].body, "%!PS\nshowpage\n");
    EXPECT_EQ(requests[4].body, "<Request><VOKJobId>300</VOKJobId><Cancel>0</Cancel></Request>");
    EXPECT_EQ(m_controller.calls,
              (std::vector<std::string>{"Login jdoe 127.0.0.1 P1 [] Report", "JobID 17 300", "JobDone 17"}));
}

TEST_F(ZVTransJob, EveryRequestCarriesTheRelayHeaders)
{
    FakeRelay relay;
    ASSERT_EQ(run(relay), kTransExitOK);
    std::string const target = "http://127.0.0.1:" + std::to_string(m_server.port());
    for (RelayRequest const& request : relay.requests()) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_NE(request.target.find("/System/ZVSharedEngine/CallServer"), std::string::npos) << request.target;
        EXPECT_EQ(request.headers.at("ZV-Target-Url").rfind(target + "/System/VOK/", 0), 0u);
        EXPECT_EQ(request.headers.at("Content-Type"), "text/xml");
        EXPECT_EQ(request.headers.at("Content-Length"), std::to_string(request.body.size()));
        EXPECT_EQ(request.headers.count("VOKJobId"), request.op() == "WriteBinaryJobBuffer" ? 1u : 0u);
        ZVParameterDecrypter decrypter(zvSharedEngineKeys().parameterKey);
        std::string clear;
        ASSERT_EQ(decrypter.Decrypt(request.headers.at("ZVAuthInfo")), 0);
        ASSERT_EQ(decrypter.GetData(clear), 0);
        // "<time>:3:<pass phrase>", the time a Unix time of ten digits.
        ASSERT_EQ(clear.find(":3:"), 10u) << clear.size();
        EXPECT_EQ(clear.find_first_not_of("0123456789"), 10u);
        EXPECT_EQ(clear.substr(13), zvSharedEngineKeys().systemPassPhrase);
    }
}

// Root is given up once, keeping nothing, when the print file is open and
// before the login controller hears of the job; a job that cannot give it
// up ends there, with nothing sent anywhere.
TEST_F(ZVTransJob, GivesUpRootBeforeTheControllerHearsOfTheJob)
{
    FakeRelay relay;
    ASSERT_EQ(run(relay), kTransExitOK);
    EXPECT_EQ(s_rights.kept, std::vector<ZVBackendRights>{ZVBackendRights::kNone});
    EXPECT_EQ(s_rights.controllerCallsBefore, 0u);
    EXPECT_FALSE(m_controller.calls.empty());

    startOver();
    s_rights = RightsGivenUp{{}, 0, false, &m_controller};
    FakeRelay untouched;
    EXPECT_EQ(run(untouched), kTransExitFailed);
    EXPECT_EQ(status(), "ERROR: Can't give up the rights of root\n");
    EXPECT_EQ(s_rights.kept.size(), 1u);
    EXPECT_TRUE(m_controller.calls.empty());
    EXPECT_TRUE(untouched.requests().empty());
}

// The built program, as cupsd runs it: the relay's keys are root's alone,
// and a keys file that others may read ends the job before the controller
// is asked, with a line that names the file.
TEST_F(ZVTransJob, EngineKeysOthersMayReadEndTheProgramsJobNamingTheFile)
{
    std::string const keys = zvtest::productFile("/Library/Application Support/Zarvelin/ZVSharedEngineKeys.cfg");
    ASSERT_EQ(::chmod(keys.c_str(), 0644), 0);
    zvtest::writePrefs(zvtest::kTrustEveryDestination);
    std::string const file = m_dir.file("job.ps");
    zvtest::writeFile(file, "%!PS\nshowpage\n");
    // No scheduler runs here to be asked about a destination; root's
    // preferences believe the job's user without one.
    zvtest::ScopedEnv const noDestination{"PRINTER", nullptr};
    zvtest::ChildResult const result = zvtest::runChild(ZVTRANS_PATH, {kURI, "42", "jdoe", "Report", "1", "", file});
    ASSERT_EQ(::chmod(keys.c_str(), 0600), 0);
    zvtest::writePrefs("");
    EXPECT_EQ(result.exitStatus, kTransExitFailed);
    EXPECT_EQ(result.err, "ERROR: No keys for the shared-engine service: " + keys +
                              " is missing, malformed, or not root's own file readable by root alone (mode 0600)\n");
}

TEST_F(ZVTransJob, SplitsDataIntoBuffersOfAtMost32768Bytes)
{
    // A regular file is read many buffers at a time: the second size takes
    // two reads, the second of them short.
    struct Case
    {
        std::size_t size;
        std::vector<std::size_t> buffers;
    } const cases[] = {
        {70000, {32768, 32768, 4464}},
        {300000, {32768, 32768, 32768, 32768, 32768, 32768, 32768, 32768, 32768, 5088}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.size);
        startOver();
        std::string const data = patternBytes(c.size);
        FakeRelay relay;
        ASSERT_EQ(run(relay, data), kTransExitOK);
        std::string received;
        std::vector<std::size_t> sizes;
        for (RelayRequest const& buffer : relay.requests("WriteBinaryJobBuffer")) {
            sizes.push_back(buffer.body.size());
            received += buffer.body;
            // Job id 300 in lower-case hexadecimal.
            EXPECT_EQ(buffer.headers.at("VOKJobId"), "12c");
        }
        EXPECT_EQ(sizes, c.buffers);
        EXPECT_EQ(received, data);
    }
}

// The header the relay must see, field by field in the order they go out;
// the token is the one the request carried.
std::string expectedHead(RelayRequest const& request, int relayPort, bool withJobId)
{
    std::string head =
        "POST /System/ZVSharedEngine/CallServer HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(relayPort) +
        "\r\nZV-Target-Url: " + request.headers.at("ZV-Target-Url") +
        "\r\nContent-Type: text/xml\r\nZVAuthInfo: " + request.headers.at("ZVAuthInfo") + "\r\n";
    if (withJobId)
        head += "VOKJobId: 12c\r\n";
    return head + "Content-Length: " + std::to_string(request.body.size()) + "\r\n\r\n";
}

// Answers op with reply on the attempts listed (counted from 1), as a
// good server otherwise.
FakeRelay::Handler failing(std::string op, RelayReply reply, std::vector<int> attempts)
{
    auto seen = std::make_shared<int>(0);
    return [=](RelayRequest const& request) {
        if (request.op() == op) {
            int const attempt = ++*seen;
            if (std::find(attempts.begin(), attempts.end(), attempt) != attempts.end())
                return reply;
        }
        return zvtest::goodServer(request);
    };
}

RelayReply refusal(int retVal, std::string const& message)
{
    RelayReply reply;
    reply.body = zvtest::responseXML(retVal, message);
    return reply;
}

// The server may take the data later: the job is held for a run that does
// not stop the queue, and its server job is ended with the cancel flag.
TEST_F(ZVTransJob, ABufferRefusedThreeTimesHoldsTheJob)
{
    FakeRelay relay(failing("WriteBinaryJobBuffer", refusal(9, "Disk full"), {1, 2, 3}));
    EXPECT_EQ(run(relay, patternBytes(40000)), kTransExitHoldJob);
    EXPECT_EQ(relay.requests("WriteBinaryJobBuffer").size(), 3u);
    EXPECT_EQ(status(), "INFO: Connecting to Login Controller\nINFO: Sending print job\n"
                        "ERROR: Disk full (9, 0x00000009)\nERROR: Disk full (9, 0x00000009)\n"
                        "ERROR: Disk full (9, 0x00000009)\n"
                        "ERROR: Unable to send print job data to print server (9, 0x00000009). The job is held: "
                        "release it with 'lp -i 42 -H resume' (or cancel it).\n");
    ASSERT_EQ(relay.requests("EndJob").size(), 1u);
    EXPECT_EQ(relay.requests("EndJob")[0].body, "<Request><VOKJobId>300</VOKJobId><Cancel>1</Cancel></Request>");
    EXPECT_EQ(m_controller.calls,
              (std::vector<std::string>{"Login jdoe 127.0.0.1 P1 [] Report", "JobID 17 300",
                                        "JobCancel 17 9 Unable to send print job data to print server"}));
}

TEST_F(ZVTransJob, ABufferRefusedTwiceIsSentAgainAndTheJobGoesThrough)
{
    std::string const data = patternBytes(40000);
    FakeRelay relay(failing("WriteBinaryJobBuffer", refusal(9, "Busy"), {1, 2}));
    EXPECT_EQ(run(relay, data), kTransExitOK);
    std::vector<RelayRequest> const buffers = relay.requests("WriteBinaryJobBuffer");
    ASSERT_EQ(buffers.size(), 4u);
    EXPECT_EQ(buffers[2].body + buffers[3].body, data);
    EXPECT_NE(status().find("INFO: Print job sent\n"), std::string::npos);
}

TEST_F(ZVTransJob, ABufferWhoseAnswerIsLostIsNotSentTwice)
{
    RelayReply dropped;
    dropped.drop = true;
    FakeRelay relay(failing("WriteBinaryJobBuffer", dropped, {1}));
    EXPECT_EQ(run(relay), kTransExitHoldJob);
    EXPECT_EQ(relay.requests("WriteBinaryJobBuffer").size(), 1u);
    EXPECT_EQ(status().find("Print job sent"), std::string::npos);
    EXPECT_EQ(m_controller.calls.at(2).rfind("JobCancel 17 ", 0), 0u);
    EXPECT_EQ(relay.requests("EndJob").at(0).body.find("<Cancel>1</Cancel>") != std::string::npos, true);
}

// A byte a second never lets a wait for the answer run out; the answer
// limit is the whole answer's, so the buffer ends there as one whose
// answer is lost: the job is held, its line saying why, and nothing is
// sent twice.
TEST_F(ZVTransJob, ARelayThatDribblesABuffersAnswerHoldsTheJobAtTheAnswerLimit)
{
    RelayReply dribbled = zvtest::goodServer(RelayRequest());
    dribbled.dribble = std::chrono::seconds(1);
    FakeRelay relay(failing("WriteBinaryJobBuffer", dribbled, {1}));
    std::string const file = m_dir.file("job.ps");
    zvtest::writeFile(file, "%!PS\nshowpage\n");
    ZVVOKJobPorts ports;
    ports.relayPort = relay.port();
    ports.serverPort = m_server.port();
    ports.answerLimit = std::chrono::seconds(2);
    EXPECT_EQ(runWith(ports, {kURI, "42", "jdoe", "Report", "1", "", file}), kTransExitHoldJob);
    EXPECT_EQ(relay.requests("WriteBinaryJobBuffer").size(), 1u);
    EXPECT_NE(status().find("ERROR: The relay did not answer within 2 s (71022, "), std::string::npos) << status();
    EXPECT_EQ(status().find("Print job sent"), std::string::npos);
    ASSERT_EQ(relay.requests("EndJob").size(), 1u);
    EXPECT_NE(relay.requests("EndJob").at(0).body.find("<Cancel>1</Cancel>"), std::string::npos);
}

TEST_F(ZVTransJob, AnAnswerWhoseBodyComesLaterIsReadWhole)
{
    RelayReply split = zvtest::goodServer(RelayRequest());
    split.splitBody = true;
    FakeRelay relay(failing("WriteBinaryJobBuffer", split, {1}));
    EXPECT_EQ(run(relay), kTransExitOK);
    EXPECT_EQ(relay.requests("WriteBinaryJobBuffer").size(), 1u);
    EXPECT_EQ(status(), kSent);
}

// The header kept for a job's buffers gets each buffer's own length, and a
// new token when a 401 moves the clock, with every other byte as before.
TEST_F(ZVTransJob, EveryBufferHasTheWholeHeaderWithItsOwnLengthAndToken)
{
    RelayReply unauthorized;
    unauthorized.status = 401;
    // A clock of its own: the offset is the process's, and other tests set theirs.
    unauthorized.headers = {dateField(std::time(nullptr) - 7 * 3600)};
    FakeRelay relay(failing("WriteBinaryJobBuffer", unauthorized, {2}));
    std::string const data = patternBytes(70000);
    ASSERT_EQ(run(relay, data), kTransExitOK);
    std::vector<RelayRequest> const requests = relay.requests();
    ASSERT_EQ(requests.size(), 7u);
    for (RelayRequest const& request : requests)
        EXPECT_EQ(request.head, expectedHead(request, relay.port(), request.op() == "WriteBinaryJobBuffer"));
    std::vector<RelayRequest> const buffers = relay.requests("WriteBinaryJobBuffer");
    ASSERT_EQ(buffers.size(), 4u);
    EXPECT_EQ(buffers[1].body, buffers[2].body);
    EXPECT_NE(buffers[1].headers.at("ZVAuthInfo"), buffers[2].headers.at("ZVAuthInfo"));
    EXPECT_EQ(buffers[0].body + buffers[2].body + buffers[3].body, data);
}

TEST_F(ZVTransJob, A401IsSentAgainWithTheServersClock)
{
    RelayReply unauthorized;
    unauthorized.status = 401;
    unauthorized.headers = {dateField(std::time(nullptr) - 9 * 3600)};
    FakeRelay relay(failing("StartJob", unauthorized, {1}));
    EXPECT_EQ(run(relay), kTransExitOK);
    std::vector<RelayRequest> const starts = relay.requests("StartJob");
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_NE(starts[0].headers.at("ZVAuthInfo"), starts[1].headers.at("ZVAuthInfo"));
}

// A clock more than a day away (the year 9999, a year back) is not taken:
// the token would only be refused again, or stay useless for every later
// job. The request is not sent again and the job is held, its line saying
// why.
TEST_F(ZVTransJob, A401WhoseClockIsMoreThanADayAwayHoldsTheJobSayingWhy)
{
    for (std::string const& date :
         {std::string("Date: Fri, 31 Dec 9999 23:59:59 GMT"), dateField(std::time(nullptr) - 366L * 86400)}) {
        startOver();
        ZVProtocol_Transport::kTimeDelta = 0;
        RelayReply unauthorized;
        unauthorized.status = 401;
        unauthorized.headers = {date};
        FakeRelay relay(failing("StartJob", unauthorized, {1}));
        EXPECT_EQ(run(relay), kTransExitHoldJob) << date;
        EXPECT_EQ(relay.requests("StartJob").size(), 1u) << date;
        EXPECT_EQ(ZVProtocol_Transport::kTimeDelta, 0) << date;
        EXPECT_NE(status().find("ERROR: The relay's clock is more than 24 hours away from this machine's"),
                  std::string::npos)
            << status();
    }
}

struct StartFailure
{
    char const* name;
    RelayReply reply;
    int exitStatus;
    char const* line;
    char const* cancel;
};

// The server's refusal is this job's: the job is cancelled, the queue goes
// on. A relay that answers for a server it cannot reach holds the job for
// a run of it again.
TEST_F(ZVTransJob, AStartJobTheServerRefusesCancelsTheJobAndOneItDidNotSeeHoldsIt)
{
    RelayReply serverError;
    serverError.status = 502;
    RelayReply noRetVal;
    noRetVal.body = "<Response><Message>odd</Message></Response>";
    StartFailure const cases[] = {
        {"refused", refusal(5, "\nNo such printer\n"), kTransExitCancelJob, "ERROR: No such printer (5, 0x00000005)\n",
         "JobCancel 17 5 \nNo such printer\n"},
        {"status 502", serverError, kTransExitHoldJob,
         "ERROR: The print server did not accept the print job (999, 0x000003e7). The job is held: release it "
         "with 'lp -i 42 -H resume' (or cancel it).\n",
         "JobCancel 17 999 "},
        {"no RetVal", noRetVal, kTransExitCancelJob, "ERROR: odd (999999, 0x000f423f)\n", "JobCancel 17 999999 odd"},
    };
    for (StartFailure const& c : cases) {
        startOver();
        FakeRelay relay(failing("StartJob", c.reply, {1}));
        EXPECT_EQ(run(relay), c.exitStatus) << c.name;
        EXPECT_EQ(status(), std::string("INFO: Connecting to Login Controller\nINFO: Sending print job\n") + c.line)
            << c.name;
        EXPECT_EQ(m_controller.calls, (std::vector<std::string>{"Login jdoe 127.0.0.1 P1 [] Report", c.cancel}))
            << c.name;
        EXPECT_EQ(relay.requests().size(), 1u) << c.name;
    }
}

// What the job says while it waits for the relay, before the lines of its
// end.
std::string waitingLines(std::string const& cause, char const* nextTry = "1 s")
{
    return "INFO: Connecting to Login Controller\nINFO: Sending print job\nSTATE: +connecting-to-device\n"
           "INFO: Waiting for the local shared-engine service (" +
           cause + "); next try in " + nextTry + "\n";
}

std::string relayRefusal(int port, passwd const& holder)
{
    return "The local service at 127.0.0.1:" + std::to_string(port) + " is held by uid " +
           std::to_string(holder.pw_uid) + " (" + holder.pw_name +
           "), neither root nor a service account of the shared preferences; nothing was sent to it";
}

struct RelayOwnerCase
{
    char const* owner;
    char const* prefs;
    bool heard;
};

// The relay is the shared-engine peer, run as root or as nobody on a port
// of its own.
TEST_F(ZVTransJob, OnlyARelayOfRootOrAListedAccountHearsFromTheBackend)
{
    passwd const* const nobody = ::getpwnam("nobody");
    std::vector<std::string> const asNobody = zvtest::pythonAsUser("nobody", ZV_TEST_PYTHON);
    if (asNobody.empty() || nobody == nullptr)
        GTEST_SKIP() << "needs root, the user nobody and a Python it can run";
    RelayOwnerCase const cases[] = {
        {"nobody", "", false},
        {"nobody", "LocalServiceAccounts = daemon\n", false},
        {"nobody", "LocalServiceAccounts = nobody,daemon\n", true},
        {"root", "", true},
    };
    std::string const file = m_dir.file("job.ps");
    std::ofstream(file) << "data";
    for (RelayOwnerCase const& c : cases) {
        SCOPED_TRACE(std::string(c.owner) + " / " + c.prefs);
        startOver();
        zvtest::writePrefs(c.prefs);
        bool const root = std::string(c.owner) == "root";
        zvkumirotest::Peer relay("shared_engine.py", "[]", {"--port", "0"},
                                 root ? std::vector<std::string>{ZV_TEST_PYTHON} : asNobody);
        ASSERT_TRUE(relay.ready());
        ZVVOKJobPorts ports;
        ports.relayPort = relay.port();
        ports.serverPort = m_server.port();
        int const exitStatus = runWith(ports, {kURI, "42", "jdoe", "Report", "1", "", file});
        if (c.heard) {
            // The relay answers for the routing server it cannot reach.
            EXPECT_EQ(exitStatus, kTransExitHoldJob);
            EXPECT_FALSE(relay.lines({"\"seq\""}).empty());
            EXPECT_EQ(status().find("is held by"), std::string::npos) << status();
            continue;
        }
        // Refused, it is waited for as a relay that is down, up to the limit.
        std::string const refusal = relayRefusal(relay.port(), *nobody);
        std::string const held = "the local shared-engine service did not answer for 1 s (" + refusal +
                                 "). The job is held: start the service, then release it with 'lp -i 42 -H resume' "
                                 "(or cancel it).";
        EXPECT_EQ(exitStatus, kTransExitHoldJob);
        EXPECT_EQ(relay.lines({}), std::vector<std::string>{});
        EXPECT_EQ(status().rfind(waitingLines(refusal), 0), 0u) << status();
        EXPECT_TRUE(status().ends_with("ERROR: " + held + "\n")) << status();
        EXPECT_EQ(m_controller.calls.back(), "JobCancel 17 " + std::to_string(kVOKJob_RelayNotTrusted) + " " + held);
    }
}

// The user is not asked to sign in for a job whose data cannot be had.
TEST_F(ZVTransJob, APrintFileThatCannotBeOpenedFailsTheJobBeforeTheLoginController)
{
    FakeRelay relay;
    EXPECT_EQ(run(relay, "", m_dir.file("missing.ps")), kTransExitFailed);
    EXPECT_EQ(status(), "ERROR: Unable to open print file (2, 0x00000002)\n");
    EXPECT_TRUE(m_controller.calls.empty());
    EXPECT_TRUE(relay.requests().empty());
}

TEST_F(ZVTransJob, AReadErrorOnThePrintDataFailsTheJob)
{
    // A folder opens for reading, and every read of it fails (EISDIR).
    FakeRelay relay;
    EXPECT_EQ(run(relay, "", m_dir.path()), kTransExitFailed);
    EXPECT_NE(status().find("ERROR: Unable to read print job data (21, 0x00000015)\n"), std::string::npos) << status();
    EXPECT_EQ(status().find("Print job sent"), std::string::npos);
    EXPECT_EQ(m_controller.calls.at(2), "JobCancel 17 21 Unable to read print job data");
    EXPECT_NE(relay.requests("EndJob").at(0).body.find("<Cancel>1</Cancel>"), std::string::npos);
}

TEST_F(ZVTransJob, SIGTERMDuringTheUploadCancelsTheJob)
{
    FakeRelay relay([](RelayRequest const& request) {
        if (request.op() == "WriteBinaryJobBuffer")
            gError = kPipe_JobCancelledErr;
        return zvtest::goodServer(request);
    });
    EXPECT_EQ(run(relay, patternBytes(100000)), kTransExitOK);
    EXPECT_EQ(relay.requests("WriteBinaryJobBuffer").size(), 1u);
    EXPECT_NE(relay.requests("EndJob").at(0).body.find("<Cancel>1</Cancel>"), std::string::npos);
    EXPECT_EQ(status(), "INFO: Connecting to Login Controller\nINFO: Sending print job\nINFO: Print job cancelled\n");
    EXPECT_EQ(m_controller.calls, (std::vector<std::string>{"Login jdoe 127.0.0.1 P1 [] Report", "JobID 17 300",
                                                            "JobCancel 17 0 User cancelled print job"}));
}

TEST_F(ZVTransJob, AnUnreachableServerPortGivesTheMachineNameAsWorkstation)
{
    FakeRelay relay;
    int closed = 0;
    ZVScopedFd const held = zvtest::holdClosedPort(closed);
    EXPECT_EQ(run(relay, "x", "", closed), kTransExitOK);
    zvCFRef const name(zvCFAssume, zvCopyWorkstationName());
    std::string const element = "<ClientWorkstation>" + zvtest::utf8(name.get()) + "</ClientWorkstation>";
    EXPECT_NE(relay.requests("StartJob").at(0).body.find(element), std::string::npos);
}

struct EarlierRunCase
{
    char const* name;
    ZVBackendCupsJob earlier; // whose note is left from an earlier run
    char const* printer;      // this run's PRINTER, CLASS and user
    char const* className;
    char const* user;
    bool cancelled;     // the earlier note's server job is cancelled
    bool noteStays;     // and its note is still there after this run
    bool inCupsCache{}; // the note lies in cupsd's cache folder, as lp may leave it
};

// cupsd runs a job again after a restart; the server job of its killed run
// is cancelled only when the note left for it is this very job's: queue
// (the class when the job went to one), CUPS job id, user and UUID, and
// root's own. A job that copied another job's UUID cancels nothing of it
// and leaves its note; one that finds a note in cupsd's cache folder, where
// CUPS's user may write, neither.
TEST_F(ZVTransJob, AnEarlierRunsServerJobIsCancelledForTheSameCupsJobOnly)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root keeps notes";
    constexpr char kUUID[] = "6e780197-817b-3336-5e5a-2e6df525cc04";
    constexpr char kOtherUUID[] = "0b1d9e6a-42c7-3a5e-7f10-9c2d4e8b6a31";
    EarlierRunCase const cases[] = {
        {"the same job", {"P1", "42", "jdoe", kUUID}, "P1", nullptr, "jdoe", true, false},
        {"a class's job on another member", {"Office", "42", "jdoe", kUUID}, "P2", "Office", "jdoe", true, false},
        {"another user's job of that id", {"P1", "42", "mallory", kUUID}, "P1", nullptr, "jdoe", false, false},
        {"a job of that id with another UUID", {"P1", "42", "jdoe", kOtherUUID}, "P1", nullptr, "jdoe", false, false},
        {"the UUID copied on another queue", {"P1", "41", "jdoe", kUUID}, "P2", nullptr, "mallory", false, true},
        {"the same job's note in cupsd's cache", {"P1", "42", "jdoe", kUUID}, "P1", nullptr, "jdoe", false, true, true},
    };
    std::string const printFile = m_dir.file("job.ps");
    zvtest::writeFile(printFile, "%!PS\nshowpage\n");
    std::string const folder = zvBackendAttemptFolder();
    for (EarlierRunCase const& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder);
        zvtest::productFile("/Library/Application Support/Zarvelin/attempts");
        zvtest::TempDir const cache;
        zvtest::ScopedEnv const cacheFolder("CUPS_CACHEDIR", cache.path().c_str());
        zvtest::ScopedEnv const printer("PRINTER", c.printer);
        zvtest::ScopedEnv const className("CLASS", c.className);
        std::string const notes = c.inCupsCache ? cache.path() : folder;
        std::string const earlierNote = notes + "/" + zvBackendAttemptFileName("zvtrans", c.earlier);
        if (c.inCupsCache)
            zvtest::writeFile(earlierNote, zvBackendAttemptNoteText({"127.0.0.1", 250, c.earlier}));
        else
            ASSERT_TRUE(ZVBackendAttempt("zvtrans", c.earlier, folder).note("127.0.0.1", 250));
        startOver();
        FakeRelay relay;
        ZVVOKJobPorts ports;
        ports.relayPort = relay.port();
        ports.serverPort = m_server.port();
        ASSERT_EQ(
            runWith(ports, {kURI, "42", c.user, "Report", "1", std::string("job-uuid=urn:uuid:") + kUUID, printFile}),
            kTransExitOK);
        std::vector<std::string> ends;
        for (RelayRequest const& request : relay.requests("EndJob"))
            ends.push_back(request.body);
        std::vector<std::string> expected{"<Request><VOKJobId>300</VOKJobId><Cancel>0</Cancel></Request>"};
        if (c.cancelled)
            expected.insert(expected.begin(), "<Request><VOKJobId>250</VOKJobId><Cancel>1</Cancel></Request>");
        EXPECT_EQ(ends, expected);
        EXPECT_EQ(zvParseBackendAttemptNote(zvtest::readAll(earlierNote)).has_value(), c.noteStays);
        // This run's own note went with its end.
        ZVBackendCupsJob const job{c.className != nullptr ? c.className : c.printer, "42", c.user, kUUID};
        EXPECT_FALSE(std::filesystem::exists(folder + "/" + zvBackendAttemptFileName("zvtrans", job)));
    }
}

struct DialogueCase
{
    char const* name;
    bool reachable;
    bool answers;
    EPipe_CancelType cancelType;
    bool signalled;
    int exitStatus;
    char const* status;
    std::size_t calls;
    char const* reason = ""; // the controller's, for a job it holds
};

TEST_F(ZVTransJob, TheLoginControllersAnswerDecidesBeforeAnythingIsSent)
{
    DialogueCase const cases[] = {
        // The user's own controller: the job waits for it, the queue goes on.
        {"unreachable", false, true, ePipe_CancelType_Proceed, false, kTransExitHoldJob,
         "INFO: Connecting to Login Controller\nERROR: Unable to connect to Login Controller of user 'jdoe'. "
         "The job is held: start the Login Controller, then release it with 'lp -i 42 -H resume' (or cancel it).\n",
         1},
        {"no answer", true, false, ePipe_CancelType_Proceed, false, kTransExitHoldJob,
         "INFO: Connecting to Login Controller\nERROR: No answer from Login Controller of user 'jdoe'. "
         "The job is held: start the Login Controller, then release it with 'lp -i 42 -H resume' (or cancel it).\n",
         1},
        // A cause the user can mend: the job waits for them, not cancelled.
        {"held by the controller", true, true, ePipe_CancelType_Held, false, kTransExitHoldJob,
         "INFO: Connecting to Login Controller\nERROR: Login Controller of user 'jdoe' could not prepare the job: "
         "no space left in /home/jdoe/.cache. The job is held: release it with 'lp -i 42 -H resume' (or cancel "
         "it).\n",
         1, "no space left in /home/jdoe/.cache."},
        {"user cancel", true, true, ePipe_CancelType_UserCancelled, false, kTransExitOK,
         "INFO: Connecting to Login Controller\nINFO: Print job cancelled\n", 1},
        // A refused login ends this job only.
        {"error cancel", true, true, ePipe_CancelType_Error, false, kTransExitCancelJob,
         "INFO: Connecting to Login Controller\nINFO: Print job cancelled because of error\n", 1},
        {"SIGTERM while waiting", true, true, ePipe_CancelType_Proceed, true, kTransExitOK,
         "INFO: Connecting to Login Controller\nINFO: Print job cancelled\n", 2},
    };
    for (DialogueCase const& c : cases) {
        startOver();
        m_controller.reachable = c.reachable;
        m_controller.answers = c.answers;
        m_controller.cancelType = c.cancelType;
        m_controller.reason = c.reason;
        if (c.signalled)
            m_controller.onAnswer = [] { gError = kPipe_JobCancelledErr; };
        FakeRelay relay;
        EXPECT_EQ(run(relay), c.exitStatus) << c.name;
        EXPECT_EQ(status(), c.status) << c.name;
        EXPECT_EQ(m_controller.calls.size(), c.calls) << c.name;
        EXPECT_TRUE(relay.requests().empty()) << c.name;
    }
    EXPECT_EQ(m_controller.calls.back(), "JobCancel 17 0 ");
}

// A job whose wait for the user's controller ran out holds that user's next
// jobs at once, on any queue, with its line but for their job ids, and the
// controller is not asked for them; another user's job is asked as before.
TEST_F(ZVTransJob, AWaitForTheControllerThatRanOutHoldsTheUsersNextJobsAtOnce)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root keeps notes";
    std::string const printFile = m_dir.file("job.ps");
    zvtest::writeFile(printFile, "%!PS\nshowpage\n");
    FakeRelay relay;
    ZVVOKJobPorts ports;
    ports.relayPort = relay.port();
    ports.serverPort = m_server.port();
    auto const job = [&](char const* id, char const* user, char const* queue) {
        zvtest::ScopedEnv const printer("PRINTER", queue);
        return runWith(ports, {kURI, id, user, "Report", "1", "", printFile});
    };
    auto const held = [](char const* id) {
        return std::string("ERROR: Unable to connect to Login Controller of user 'quinn': a program of that user took "
                           "the connection on port 1953 and did not answer in time. The job is held: release it with "
                           "'lp -i ") +
               id + " -H resume' (or cancel it).\n";
    };

    m_controller.reachable = false;
    m_controller.failureReason = "a program of that user took the connection on port 1953 and did not answer in time";
    m_controller.runOutLimit = std::chrono::seconds(99);
    EXPECT_EQ(job("42", "quinn", "Floor_2"), kTransExitHoldJob);
    EXPECT_EQ(status(), "INFO: Connecting to Login Controller\n" + held("42"));
    for (char const* queue : {"Floor_2", "Floor_3"}) {
        SCOPED_TRACE(queue);
        startOver();
        EXPECT_EQ(job("43", "quinn", queue), kTransExitHoldJob);
        EXPECT_EQ(status(), held("43"));
        EXPECT_EQ(m_controller.calls, std::vector<std::string>{});
    }
    startOver();
    job("44", "jdoe", "Floor_2");
    ASSERT_FALSE(m_controller.calls.empty());
    EXPECT_EQ(m_controller.calls.front(), "Login jdoe 127.0.0.1 P1 [] Report");
    std::filesystem::remove(zvBackendAttemptFolder() + "/" + zvPipeDeadlineNoteName("quinn"));
}

// Under root's TrustUnauthenticatedQueues a queue that does not
// authenticate prints as whoever the submitter names: such a job's wait for
// that user's controller that ran out holds no later job of the user, and
// the note a job of the user's own left neither holds it nor is written
// over by it.
TEST_F(ZVTransJob, AJobBelievedOnlyByTheAdministratorsSettingNeitherLeavesNorHeedsTheUsersDeadlineNote)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root keeps notes";
    std::string const note = zvBackendAttemptFolder() + "/" + zvPipeDeadlineNoteName("quinn");
    std::filesystem::remove(note);
    zvtest::writePrefs("TrustUnauthenticatedQueues = true\n");
    std::string const printFile = m_dir.file("job.ps");
    zvtest::writeFile(printFile, "%!PS\nshowpage\n");
    FakeRelay relay;
    ZVVOKJobPorts ports;
    ports.relayPort = relay.port();
    ports.serverPort = m_server.port();
    // Each a job of quinn's, whose controller never comes.
    auto const job = [&](char const* id, char const* policy, std::chrono::seconds runOut) {
        startOver();
        m_policy = zvtest::named(policy);
        m_controller.reachable = false;
        m_controller.failureReason = "no program of that user listens on ports 1950-1960";
        m_controller.runOutLimit = runOut;
        return runWith(ports, {kURI, id, "quinn", "Report", "1", "", printFile});
    };

    EXPECT_EQ(job("42", "default", std::chrono::seconds(77)), kTransExitHoldJob);
    EXPECT_FALSE(std::filesystem::exists(note));
    EXPECT_EQ(job("43", kZVAuthenticatedOpPolicy, std::chrono::seconds(99)), kTransExitHoldJob);
    EXPECT_EQ(m_controller.calls.size(), 1u) << "asked, held by no note";
    ASSERT_TRUE(std::filesystem::exists(note));
    std::string const noted = zvtest::readAll(note);
    EXPECT_EQ(job("44", "default", std::chrono::seconds(77)), kTransExitHoldJob);
    EXPECT_EQ(m_controller.calls.size(), 1u) << "asked, held by no note";
    EXPECT_EQ(status().rfind("INFO: Connecting to Login Controller\n", 0), 0u) << status();
    EXPECT_EQ(zvtest::readAll(note), noted);
    std::filesystem::remove(note);
}

struct ArgumentCase
{
    char const* name;
    std::vector<std::string> args;
    int exitStatus;
    char const* status;
    std::string discovery;
};

// CUPS may leave the user information out of argv[0]; DEVICE_URI has it
// whole, so it wins wherever it is set.
TEST_F(ZVTransJob, TheDeviceURIComesFromTheEnvironmentWhenCupsSetsIt)
{
    zvtest::ScopedEnv const uri("DEVICE_URI", "zvtrans://10.1.1.9");
    EXPECT_EQ(runWith(ZVVOKJobPorts{}, {kURI, "1", "u", "t", "1", ""}), kTransExitFailed);
    EXPECT_EQ(status(), "ERROR: The device URI names no printer\n");
    EXPECT_TRUE(m_controller.calls.empty());
}

TEST_F(ZVTransJob, ArgumentsThatAreNoJobEndBeforeTheLoginController)
{
    zvtest::writeControlJobNames("Supplies Levels\n");
    zvtest::writePrefs("IgnoreSuppliesLevelJob = true\n");
    ArgumentCase const cases[] = {
        {"discovery",
         {"zvtrans"},
         kTransExitOK,
         "",
         std::string("network zvtrans \"Unknown\" \"Zarvelin Printing Server Access Protocol (zvtrans) (v.") +
             kZVVersion + ")\"\n"},
        {"five arguments",
         {"zvtrans://u:secret@h/P", "1", "u", "t", "1"},
         kTransExitFailed,
         "Usage: zvtrans job-id user title copies options [file]\n",
         ""},
        // Every refusal tells CUPS why.
        {"no printer",
         {"zvtrans://10.1.1.9", "1", "u", "t", "1", ""},
         kTransExitFailed,
         "ERROR: The device URI names no printer\n",
         ""},
        {"not a URL",
         {"zvtrans://bad host/P", "1", "u", "t", "1", ""},
         kTransExitFailed,
         "ERROR: The device URI is not a valid URL with a server\n",
         ""},
        {"no server",
         {"zvtrans:///P", "1", "u", "t", "1", ""},
         kTransExitFailed,
         "ERROR: The device URI is not a valid URL with a server\n",
         ""},
        {"port out of range",
         {"zvtrans://h:99999/P", "1", "u", "t", "1", ""},
         kTransExitFailed,
         "ERROR: The device URI is not a valid URL with a server\n",
         ""},
        {"URI not UTF-8",
         {"zvtrans://h/R\xE9sum\xE9", "1", "u", "t", "1", ""},
         kTransExitFailed,
         "ERROR: The device URI is not valid UTF-8\n",
         ""},
        {"NUL in the printer",
         {"zvtrans://h/P%00x", "1", "u", "t", "1", ""},
         kTransExitFailed,
         "ERROR: The device URI holds a NUL character\n",
         ""},
        {"NUL in the server",
         {"zvtrans://h%00x/P", "1", "u", "t", "1", ""},
         kTransExitFailed,
         "ERROR: The device URI holds a NUL character\n",
         ""},
        // The job's own faults: it is cancelled, the queue goes on.
        {"title not UTF-8",
         {kURI, "1", "u", "R\xE9sum\xE9", "1", ""},
         kTransExitCancelJob,
         "ERROR: The job title is not valid UTF-8\n",
         ""},
        {"user not UTF-8",
         {kURI, "1", "al\xFFice", "t", "1", ""},
         kTransExitCancelJob,
         "ERROR: The job's user name is not valid UTF-8\n",
         ""},
        {"another backend's scheme",
         {"http://10.1.1.9/P1", "1", "u", "t", "1", ""},
         kTransExitFailed,
         "ERROR: The device URI does not begin with zvtrans://\n",
         ""},
        {"missing print file",
         {kURI, "1", "u", "t", "1", "", "/nonexistent/job.ps"},
         kTransExitFailed,
         "ERROR: Unable to open print file (2, 0x00000002)\n",
         ""},
        {"printer command", {kURI, "1", "u", "Supplies Levels", "1", ""}, kTransExitOK, "", ""},
    };
    for (ArgumentCase const& c : cases) {
        startOver();
        zvtest::CapturedStream discovery;
        ZVCupsReporter const reporter(m_status->file(), discovery.file());
        ZVTransBackend backend(reporter, m_controller, ZVVOKJobPorts(), policyQuestion(), zvServiceWaitTiming(),
                               fakeLimitRights);
        EXPECT_EQ(runOn(backend, c.args), c.exitStatus) << c.name;
        EXPECT_EQ(status(), c.status) << c.name;
        EXPECT_EQ(discovery.text(), c.discovery) << c.name;
        EXPECT_TRUE(m_controller.calls.empty()) << c.name;
    }
    zvtest::writeControlJobNames("");
}

// Where cupsd did not check who submitted the job, the user it names is
// nobody's to charge: the job is held before the login controller of that
// user hears of it, with the line that names the destination (its class,
// when it went to one) and the command that mends it; a job cupsd took in
// the second the queue last changed is held too, with a line that says so.
// Only root's own preferences let such jobs go on as before. Where cupsd named no policy
// or did not answer within the wait, the line says what happened and how
// to release the job; a cancel during the wait ends the job, and nothing
// else happens.
TEST_F(ZVTransJob, AJobWhereCupsdDidNotCheckTheSubmitterIsHeldBeforeTheLoginController)
{
    std::string const mend = ", so the job's user 'jdoe' is not believed; mend it with 'lpadmin -p ";
    std::string const waitLine = "the print scheduler (cupsd) did not answer for 1 d (no whole answer in time). The "
                                 "job is held: start the service, then release it with 'lp -i 42 -H resume' (or "
                                 "cancel it).";
    ZVQueuePolicyAnswer const noAnswer{ZVPolicyReply::kNoAnswer, {}, waitLine};
    ZVQueuePolicyAnswer const cancelled{ZVPolicyReply::kCancelled, {}, {}};
    // Taken in the second the queue's settings last changed.
    ZVQueuePolicyAnswer changedSince = zvtest::named("authenticated");
    changedSince.changed = 1000;
    changedSince.schedulerStarted = 900;
    changedSince.job = {ZVPolicyReply::kPolicy,
                        {1000, "ipp://localhost/printers/Floor_2", "ipp://localhost/printers/Floor_2", "jdoe"},
                        {}};
    struct Case
    {
        char const* prefs;
        ZVQueuePolicyAnswer policy;
        char const* className; // null: the job did not go to a class
        int exitStatus;
        std::string status;
    } const cases[] = {
        {"", zvtest::named("authenticated"), "Floors", kTransExitOK, kSent},
        {"", zvtest::named("default"), nullptr, kTransExitHoldJob,
         "ERROR: Job held: queue 'Floor_2' does not authenticate who submits (printer-op-policy 'default')" + mend +
             "Floor_2 -o printer-op-policy=authenticated' and print again"
             " (cancel its jobs, never move them: cupsd cannot show where a moved job came from)\n"},
        {"", zvtest::named("default"), "Floors", kTransExitHoldJob,
         "ERROR: Job held: class 'Floors' does not authenticate who submits (printer-op-policy 'default')" + mend +
             "Floors -o printer-op-policy=authenticated' and print again"
             " (cancel its jobs, never move them: cupsd cannot show where a moved job came from)\n"},
        {"", zvtest::named(""), nullptr, kTransExitHoldJob,
         "ERROR: Job held: cupsd named no printer-op-policy for queue 'Floor_2' (cupsd refused the question with IPP "
         "status 0x0406), so the job's user 'jdoe' is not believed; release it with 'lp -i 42 -H resume' (or cancel "
         "it).\n"},
        {"", noAnswer, nullptr, kTransExitHoldJob,
         "ERROR: The job's user 'jdoe' could not be checked at queue 'Floor_2': " + waitLine + "\n"},
        {"", cancelled, nullptr, kTransExitOK, ""},
        {"", changedSince, nullptr, kTransExitHoldJob,
         "ERROR: Job held: the job was accepted before the settings of queue 'Floor_2' last changed (or in the same "
         "second), so the user 'jdoe' who sent it cannot be checked; print it again\n"},
        {"TrustUnauthenticatedQueues = true\n", zvtest::named("default"), "Floors", kTransExitOK, kSent},
        {"TrustUnauthenticatedQueues = true\n", changedSince, nullptr, kTransExitOK, kSent},
        {"TrustUnauthenticatedQueues = true\n", noAnswer, nullptr, kTransExitOK, kSent},
        {"TrustUnauthenticatedQueues = true\n", cancelled, nullptr, kTransExitOK, ""},
    };
    zvtest::ScopedEnv const printer("PRINTER", "Floor_2");
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.prefs) + c.policy.policy + c.policy.text +
                     (c.className != nullptr ? c.className : "-"));
        startOver();
        zvtest::writePrefs(c.prefs);
        zvtest::ScopedEnv const className("CLASS", c.className);
        m_policy = c.policy;
        m_asked.clear();
        FakeRelay relay;
        EXPECT_EQ(run(relay), c.exitStatus);
        EXPECT_EQ(status(), c.status);
        ASSERT_EQ(m_asked.size(), 1u);
        EXPECT_EQ(m_asked[0].name, c.className != nullptr ? c.className : "Floor_2");
        EXPECT_EQ(m_asked[0].kind, c.className != nullptr ? ZVDestinationKind::kClass : ZVDestinationKind::kPrinter);
        EXPECT_EQ(m_askedJob, 42u);
        bool const started = c.status == kSent;
        EXPECT_EQ(m_controller.calls.empty(), !started);
        EXPECT_EQ(relay.requests().empty(), !started);
    }
}

// Runs a job of the given device URI and options whose title does not
// decode, so that it ends right after its arguments are traced and parsed;
// returns the trace.
class ZVTransTrace : public zvtest::TraceFileTest
{
protected:
    std::string traceOfArguments(std::string uri, std::string options)
    {
        std::string title = "R\xE9sum\xE9";
        std::string jobId = "1", user = "jdoe", copies = "1";
        char* argv[] = {uri.data(), jobId.data(), user.data(), title.data(), copies.data(), options.data(), nullptr};
        zvtest::CapturedStream status;
        zvtest::CapturedStream discovery;
        ZVCupsReporter const reporter(status.file(), discovery.file());
        FakeLoginDialogue controller;
        EXPECT_EQ(ZVTransBackend(reporter, controller, ZVVOKJobPorts(), zvAskDestinationPolicy, zvServiceWaitTiming(),
                                 fakeLimitRights)
                      .Run(6, argv),
                  kTransExitCancelJob);
        return zvtest::readAll(path);
    }
};

// A password that holds a quote or a "/" shows neither in the traced
// arguments nor in the parsed server and printer.
TEST_F(ZVTransTrace, APasswordInTheDeviceURINeverReachesTheTrace)
{
    std::string const trace = traceOfArguments("zvtrans://jdoe:it's/S3cr3t@127.0.0.1/P1", "");
    EXPECT_NE(trace.find("Argv[0] = 'zvtrans://jdoe:***@127.0.0.1/P1'"), std::string::npos) << trace;
    EXPECT_NE(trace.find("server = '127.0.0.1', printer = 'P1', document = 'NULL'"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("S3cr3t"), std::string::npos) << trace;
}

// The trace holds each record whole: an argument far longer than any
// buffer of a line comes out entire, its end included.
TEST_F(ZVTransTrace, ALongArgumentIsTracedWhole)
{
    std::string const options = "job-sheets=none " + std::string(3000, 'x') + " end-of-options";
    std::string const trace = traceOfArguments("zvtrans://127.0.0.1/P1", options);
    EXPECT_NE(trace.find("Argv[5] = '" + options + "'"), std::string::npos) << trace.size();
}

using Clock = std::chrono::steady_clock;

// CUPS's cancel: a real SIGTERM to the test's thread, through the backends'
// own handler, a moment after the job has started. When the job has not
// ended some seconds later, rescue() frees whatever holds it, so that a
// fault fails the test instead of hanging it.
class SigtermSoon
{
public:
    // The signal comes 300 ms after reached returns (at once by default):
    // a loaded machine may take longer to reach the step a test cancels.
    explicit SigtermSoon(
        std::function<void()> rescue = [] {}, std::function<void()> reached = [] {})
        : m_rescue(std::move(rescue))
    {
        zvInstallCupsSignalHandlers();
        zvSignalWakeClear();
        pthread_t const job = ::pthread_self();
        m_thread = std::thread([this, job, reached = std::move(reached)] {
            reached();
            std::unique_lock lock(m_mutex);
            if (m_changed.wait_for(lock, std::chrono::milliseconds(300), [this] { return m_ended; }))
                return;
            ::pthread_kill(job, SIGTERM);
            if (!m_changed.wait_for(lock, std::chrono::seconds(8), [this] { return m_ended; }))
                m_rescue();
        });
    }
    ~SigtermSoon()
    {
        {
            std::lock_guard const lock(m_mutex);
            m_ended = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    SigtermSoon(SigtermSoon const&) = delete;
    SigtermSoon& operator=(SigtermSoon const&) = delete;

private:
    std::function<void()> m_rescue;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_ended = false;
    std::thread m_thread;
};

// Within a second is the goal; the bound leaves room for a loaded machine.
constexpr auto kPromptly = std::chrono::seconds(5);

TEST_F(ZVTransJob, SIGTERMWhileTheRelayHoldsItsAnswerCancelsTheJobAtOnce)
{
    std::atomic<bool> release{false};
    FakeRelay relay([&release](RelayRequest const& request) {
        while (request.op() == "StartJob" && !release)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return zvtest::goodServer(request);
    });
    auto const start = Clock::now();
    int exitStatus = -1;
    {
        SigtermSoon const cancel([&release] { release = true; }, [this] { awaitStatus("INFO: Sending print job"); });
        exitStatus = run(relay);
    }
    release = true;
    EXPECT_LT(Clock::now() - start, kPromptly) << "the relay's wait went on after SIGTERM";
    EXPECT_EQ(exitStatus, kTransExitOK);
    EXPECT_EQ(status(), "INFO: Connecting to Login Controller\nINFO: Sending print job\nINFO: Print job cancelled\n");
    EXPECT_EQ(m_controller.calls.at(1), "JobCancel 17 0 User cancelled print job");
    EXPECT_TRUE(relay.requests("WriteBinaryJobBuffer").empty());
}

TEST_F(ZVTransJob, ARealSIGTERMDuringTheUploadStillTellsTheRelayTheJobEnded)
{
    zvInstallCupsSignalHandlers();
    zvSignalWakeClear();
    FakeRelay relay([](RelayRequest const& request) {
        if (request.op() == "WriteBinaryJobBuffer" && gError == 0)
            ::kill(::getpid(), SIGTERM);
        return zvtest::goodServer(request);
    });
    EXPECT_EQ(run(relay, patternBytes(100000)), kTransExitOK);
    ASSERT_EQ(relay.requests("EndJob").size(), 1u) << "the server must hear that the job was cancelled\n" << status();
    EXPECT_NE(relay.requests("EndJob").at(0).body.find("<Cancel>1</Cancel>"), std::string::npos);
    EXPECT_EQ(status(), "INFO: Connecting to Login Controller\nINFO: Sending print job\nINFO: Print job cancelled\n");
}

TEST_F(ZVTransJob, SIGTERMWhileAFifoPrintFileHasNoWriterCancelsTheJobAtOnce)
{
    std::string const fifo = m_dir.file("job.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    FakeRelay relay;
    auto const start = Clock::now();
    int exitStatus = -1;
    {
        // A writer that comes and goes ends a blocking open.
        SigtermSoon const cancel([&fifo] { ZVScopedFd const writer(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)); });
        exitStatus = run(relay, "", fifo);
    }
    EXPECT_LT(Clock::now() - start, kPromptly) << "the print file's open went on after SIGTERM";
    EXPECT_EQ(exitStatus, kTransExitOK);
    // The print file is opened before the login controller hears of the job.
    EXPECT_EQ(status(), "INFO: Print job cancelled\n");
    EXPECT_TRUE(m_controller.calls.empty());
    EXPECT_TRUE(relay.requests().empty());
}

// A relay that is not running, or whose port another account holds, is
// waited for inside the job; once it answers, the job is started once and
// prints, and the login controller hears nothing of the wait.
TEST_F(ZVTransJob, ARelayThatIsDownOrSquattedIsWaitedForAndTheJobPrintsOnce)
{
    passwd const* const nobody = ::getpwnam("nobody");
    m_relayWait.limit = std::chrono::seconds(30);
    for (bool const squatted : {false, true}) {
        SCOPED_TRACE(squatted ? "the port held by nobody" : "nothing listening");
        if (squatted && (::geteuid() != 0 || nobody == nullptr))
            GTEST_SKIP() << "needs root and the user nobody";
        startOver();
        // The port stays held until the relay comes, so that no other
        // program's socket takes it while the job waits.
        int port = 0;
        ZVScopedFd holder = zvtest::holdClosedPort(port);
        // nobody's listener shares the held port (both reuse addresses, and
        // the holder does not listen), so the port is never free in between.
        if (squatted)
            holder = zvtest::listenAs(nobody->pw_uid, port);
        std::optional<FakeRelay> relay;
        std::thread comes([&] {
            awaitStatus("INFO: Waiting for ");
            holder.reset();
            // Another socket may take the freed port for a moment (one
            // the job's own connect binds there among them): try again.
            for (int attempt = 0; attempt < 50 && !relay; ++attempt) {
                try {
                    relay.emplace(zvtest::goodServer, port);
                } catch (std::runtime_error const&) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            }
        });
        int const exitStatus = runWithRelayAt(port);
        comes.join();
        EXPECT_EQ(exitStatus, kTransExitOK);
        std::string const cause =
            squatted ? relayRefusal(port, *nobody) : "nothing answers at 127.0.0.1:" + std::to_string(port);
        EXPECT_EQ(status().rfind(waitingLines(cause), 0), 0u) << status();
        std::string const end = "STATE: -connecting-to-device\nINFO: Print job sent\n";
        EXPECT_TRUE(status().ends_with(end)) << status();
        EXPECT_EQ(status().find("ERROR:"), std::string::npos) << status();
        ASSERT_TRUE(relay.has_value());
        EXPECT_EQ(relay->requests("StartJob").size(), 1u);
        EXPECT_EQ(relay->requests("WriteBinaryJobBuffer").at(0).body, "%!PS\nshowpage\n");
        EXPECT_EQ(m_controller.calls,
                  (std::vector<std::string>{"Login jdoe 127.0.0.1 P1 [] Report", "JobID 17 300", "JobDone 17"}));
    }
}

// At the wait's limit the job is held with one error line that says what
// did not answer and how to release the job; the login controller hears
// the same words with the cancel, so that the user learns how to release
// the job.
TEST_F(ZVTransJob, ARelayThatNeverAnswersHoldsTheJobAtTheLimit)
{
    int port = 0;
    ZVScopedFd const refusing = zvtest::holdClosedPort(port);
    auto const start = Clock::now();
    EXPECT_EQ(runWithRelayAt(port), kTransExitHoldJob);
    EXPECT_GE(Clock::now() - start, m_relayWait.limit);
    std::string const cause = "nothing answers at 127.0.0.1:" + std::to_string(port);
    std::string const held = "the local shared-engine service did not answer for 1 s (" + cause +
                             "). The job is held: start the service, then release it with 'lp -i 42 -H resume' (or "
                             "cancel it).";
    std::string const text = status();
    EXPECT_EQ(text.rfind(waitingLines(cause), 0), 0u) << text;
    EXPECT_TRUE(text.ends_with("STATE: -connecting-to-device\nERROR: " + held + "\n")) << text;
    EXPECT_EQ(text.find("ERROR:"), text.rfind("ERROR:")) << text;
    EXPECT_EQ(m_controller.calls,
              (std::vector<std::string>{"Login jdoe 127.0.0.1 P1 [] Report",
                                        "JobCancel 17 " + std::to_string(kVOKJob_RelayConnectFailed) + " " + held}));
}

struct EndCase
{
    char const* name;
    FakeRelay::Handler relay{}; // null: nothing listens at the relay's port
    bool unreadable = false;    // the print file is a folder, whose every read fails
    int exitStatus = kTransExitOK;
    std::vector<std::string> told{}; // what the controller heard after the job's request
};

// Sets the cancel code while the relay takes the request op, answering it
// as a good server.
FakeRelay::Handler cancelDuring(std::string op)
{
    return [op = std::move(op)](RelayRequest const& request) {
        if (request.op() == op)
            gError = kPipe_JobCancelledErr;
        return zvtest::goodServer(request);
    };
}

// A job the controller answered ends there once: done when it was handed on
// whole, else one cancel, with code 0 for a cancel and otherwise the
// failure's code and words, for a job held as for one that failed.
TEST_F(ZVTransJob, EveryJobTheControllerAnsweredHearsExactlyOneEnd)
{
    m_relayWait.limit = std::chrono::seconds(0);
    int closed = 0;
    ZVScopedFd const held = zvtest::holdClosedPort(closed);
    RelayReply dropped;
    dropped.drop = true;
    EndCase const cases[] = {
        {.name = "sent", .relay = zvtest::goodServer, .told = {"JobID 17 300", "JobDone 17"}},
        {.name = "cancelled at the start",
         .relay = cancelDuring("StartJob"),
         .told = {"JobCancel 17 0 User cancelled print job"}},
        {.name = "cancelled during the upload",
         .relay = cancelDuring("WriteBinaryJobBuffer"),
         .told = {"JobID 17 300", "JobCancel 17 0 User cancelled print job"}},
        {.name = "refused by the server",
         .relay = failing("StartJob", refusal(5, "No such printer"), {1}),
         .exitStatus = kTransExitCancelJob,
         .told = {"JobCancel 17 5 No such printer"}},
        {.name = "the relay lost with the start",
         .relay = failing("StartJob", dropped, {1}),
         .exitStatus = kTransExitHoldJob,
         .told = {"JobCancel 17 " + std::to_string(kVOKJob_BadAnswer) + " Unable to contact print server"}},
        {.name = "the relay never answers",
         .exitStatus = kTransExitHoldJob,
         .told = {"JobCancel 17 " + std::to_string(kVOKJob_RelayConnectFailed) +
                  " the local shared-engine service did not answer for 0 s (nothing answers at 127.0.0.1:" +
                  std::to_string(closed) +
                  "). The job is held: start the service, then release it with 'lp -i 42 -H resume' (or cancel "
                  "it)."}},
        {.name = "the data refused, held",
         .relay = failing("WriteBinaryJobBuffer", refusal(9, "Disk full"), {1, 2, 3}),
         .exitStatus = kTransExitHoldJob,
         .told = {"JobID 17 300", "JobCancel 17 9 Unable to send print job data to print server"}},
        {.name = "the print data unreadable",
         .relay = zvtest::goodServer,
         .unreadable = true,
         .exitStatus = kTransExitFailed,
         .told = {"JobID 17 300", "JobCancel 17 21 Unable to read print job data"}},
    };
    for (EndCase const& c : cases) {
        SCOPED_TRACE(c.name);
        startOver();
        std::optional<FakeRelay> relay;
        if (c.relay)
            relay.emplace(c.relay);
        int const exitStatus =
            relay ? run(*relay, "%!PS\nshowpage\n", c.unreadable ? m_dir.path() : "") : runWithRelayAt(closed);
        EXPECT_EQ(exitStatus, c.exitStatus) << status();
        std::vector<std::string> expected{"Login jdoe 127.0.0.1 P1 [] Report"};
        expected.insert(expected.end(), c.told.begin(), c.told.end());
        EXPECT_EQ(m_controller.calls, expected);
    }
}

// A cancel ends the wait at once, and the login controller hears of it.
TEST_F(ZVTransJob, SIGTERMWhileTheRelayIsWaitedForCancelsTheJobAtOnce)
{
    m_relayWait.firstDelay = std::chrono::seconds(30);
    m_relayWait.limit = std::chrono::seconds(60);
    int port = 0;
    ZVScopedFd const held = zvtest::holdClosedPort(port);
    auto const start = Clock::now();
    int exitStatus = -1;
    {
        SigtermSoon const cancel([] {}, [this] { awaitStatus("INFO: Waiting for "); });
        exitStatus = runWithRelayAt(port);
    }
    EXPECT_LT(Clock::now() - start, kPromptly) << "the wait for the relay went on after SIGTERM";
    EXPECT_EQ(exitStatus, kTransExitOK);
    EXPECT_EQ(status(), waitingLines("nothing answers at 127.0.0.1:" + std::to_string(port), "30 s") +
                            "STATE: -connecting-to-device\nINFO: Print job cancelled\n");
    EXPECT_EQ(m_controller.calls, (std::vector<std::string>{"Login jdoe 127.0.0.1 P1 [] Report",
                                                            "JobCancel 17 0 User cancelled print job"}));
}

TEST_F(ZVTransJob, ASearchForTheLoginControllerEndedByACancelIsACancel)
{
    FakeRelay relay;
    m_controller.reachable = false;
    gError = kPipe_JobCancelledErr;
    EXPECT_EQ(run(relay), kTransExitOK);
    EXPECT_EQ(status(), "INFO: Connecting to Login Controller\nINFO: Print job cancelled\n");
    EXPECT_TRUE(relay.requests().empty());
}

TEST_F(ZVTransJob, SIGTERMWhileThePrintDataStallsCancelsTheJobAtOnce)
{
    std::string const fifo = m_dir.file("job.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A filter that has sent part of the job and then stalls: it keeps its
    // end open until the rescue or the end of the test.
    auto writer = std::make_shared<ZVScopedFd>();
    std::thread feeder([&fifo, writer] {
        writer->reset(::open(fifo.c_str(), O_WRONLY));
        zvWriteAll(writer->get(), patternBytes(1000));
    });
    FakeRelay relay;
    auto const start = Clock::now();
    int exitStatus = -1;
    {
        SigtermSoon const cancel([writer] { writer->reset(); }, [this] { awaitStatus("INFO: Sending print job"); });
        exitStatus = run(relay, "", fifo);
    }
    feeder.join();
    EXPECT_LT(Clock::now() - start, kPromptly) << "the read of the print data went on after SIGTERM";
    EXPECT_EQ(exitStatus, kTransExitOK);
    EXPECT_EQ(status(), "INFO: Connecting to Login Controller\nINFO: Sending print job\nINFO: Print job cancelled\n");
    EXPECT_EQ(m_controller.calls.at(2), "JobCancel 17 0 User cancelled print job");
    EXPECT_TRUE(relay.requests("WriteBinaryJobBuffer").empty());
    ASSERT_EQ(relay.requests("EndJob").size(), 1u);
    EXPECT_NE(relay.requests("EndJob").at(0).body.find("<Cancel>1</Cancel>"), std::string::npos);
}

} // namespace zvTransBackendTest
