/*
 * Tests the printer installer against a RecordingRunner instead of the real queue tools. The
 * runner keeps each argument vector and answers with scripted statuses. Its RecordedQueues feeds
 * the queue reader, so the check after an add sees what the runs made. The tests cover queue
 * naming, URI escaping, argument vectors, the helper path for users without rights, status and
 * error-text mapping, the verification after an add, parsing of localized tool output, shell
 * quoting of the mend command, input refusal, generic description lookup, engine detection and
 * scheduler reachability. The test that expects no generic description must run before the one
 * that ships it, because a found path is kept.
 */
#include "ZVPrinterSetup.h"

#include "ChildProcess.h"
#include "LoopbackListener.h"
#include "RecordedQueues.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "ZVPathRoot.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>

namespace {

// Keeps every argument vector and answers each run with the next scripted
// result (status 0 with no text once the script is used up); its queues are
// reported as the runs left them.
struct RecordingRunner
{
    // One scripted reply: the status the runner returns and the text it hands back through its
    // out-parameter.
    struct Answer
    {
        int status;
        std::string text;
    };
    // Every argument vector in call order; tests compare the whole sequence, so an extra or
    // reordered run fails them.
    std::vector<std::vector<std::string>> runs;
    // The output flag the setup passed with each run, kept parallel to runs.
    std::vector<bool> outputExpected;
    // Run n gets script[n-1]; runs past the end get status 0 and no text.
    std::vector<Answer> script;
    // Told of each run and its status, so the reader reports queues as those runs left them.
    zvtest::RecordedQueues queues;

    // The lambda captures this, so the recorder must outlive any setup holding the runner.
    ZVPrinterCommandRunner runner()
    {
        return [this](std::vector<std::string> const& argv, bool expected, std::string& text) {
            runs.push_back(argv);
            outputExpected.push_back(expected);
            // runs already holds the current call, so the first run reads script[0]; with a
            // one-entry script the second run falls through to {0, ""}.
            Answer const answer = runs.size() <= script.size() ? script[runs.size() - 1] : Answer{0, ""};
            text = answer.text;
            queues.ran(argv, answer.status);
            return answer.status;
        };
    }
    // Reads the same RecordedQueues the runner updates, so an add verified after a successful run
    // finds its queue.
    ZVQueueReader reader() { return queues.reader(); }
};

using Argv = std::vector<std::string>;

TEST(ZVMakeCUPSPrinterName, BuildsSafeQueueNames)
{
    struct Case
    {
        std::string name, server, expected;
    } const cases[] = {
        {"Floor 2/East", "192.168.10.4", "_192_168_10_4_Floor_2_East"},
        {"Laser", "", "Laser"},
        {"", "", "_"},
        {"", "srv", "srv_"},
        {"9th", "", "_9th"},
        {"_x-y", "", "_x_y"},
        {"caf\xc3\xa9", "", "caf__"},
        {"a\"b $(id);c", "", "a_b___id__c"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(zvMakeCUPSPrinterName(c.name, c.server), c.expected) << c.name << " on " << c.server;

    // Names are cut to 127 bytes, and a server prefix stays at the front within that limit.
    std::string const longName = zvMakeCUPSPrinterName(std::string(130, 'q'), "");
    EXPECT_EQ(longName, std::string(127, 'q'));
    EXPECT_EQ(zvMakeCUPSPrinterName(std::string(130, 'q'), "1.2").substr(0, 6), "_1_2_q");
    EXPECT_EQ(zvMakeCUPSPrinterName(std::string(130, 'q'), "1.2").size(), 127u);
}

TEST(ZVAddEscapedURIPart, EscapesPartsAsUTF8)
{
    struct Case
    {
        char const* part;
        bool ok;
        std::string expected;
    } const cases[] = {
        {"a b/c(d)&e", true, "u:a%20b%2Fc%28d%29%26e"},
        {"caf\xc3\xa9", true, "u:caf%C3%A9"},
        {"100%", true, "u:100%25"},
        {"", true, "u:"},
        {nullptr, false, "u:"},
    };
    // Each case starts from "u:", so the result shows only what was appended; a null part fails
    // and appends nothing.
    for (Case const& c : cases) {
        std::string uri = "u:";
        EXPECT_EQ(zvAddEscapedURIPart(uri, c.part), c.ok) << (c.part ? c.part : "null");
        EXPECT_EQ(uri, c.expected);
    }
}

// The sanitized name goes to -p, the raw name to -D as one argument, and the escaped name into the
// URI. Here '$' and ';' stay as they are while '"', ' ', '(' and ')' are escaped.
TEST(ZVPrinterSetup, HostileNameStaysOneArgumentOfEachTool)
{
    RecordingRunner recorder;
    ZVPrinterSetup setup(recorder.runner(), recorder.reader());
    setup.Initialize("10.0.0.5", "zvtrans");
    char const* const hostile = "a\"b $(id);c";

    // The last argument asks for the default queue, which adds the lpoptions -d run after the add.
    ASSERT_EQ(setup.Install(hostile, "/opt/ppd/x y.ppd", true), 0);
    ASSERT_EQ(setup.UnInstall(hostile), 0);
    // ReInstall shows as a delete followed by an add, with no default run because it passes false.
    ASSERT_EQ(setup.ReInstall(hostile, "/p.ppd", false), 0);

    std::string const queue = "_10_0_0_5_a_b___id__c";
    std::vector<Argv> const expected = {
        {"/usr/sbin/lpadmin", "-p", queue, "-D", hostile, "-E", "-v", "zvtrans://10.0.0.5/a%22b%20$%28id%29;c", "-P",
         "/opt/ppd/x y.ppd", "-o", "printer-op-policy=authenticated"},
        {"/usr/bin/lpoptions", "-d", queue},
        {"/usr/sbin/lpadmin", "-x", queue},
        {"/usr/sbin/lpadmin", "-x", queue},
        {"/usr/sbin/lpadmin", "-p", queue, "-D", hostile, "-E", "-v", "zvtrans://10.0.0.5/a%22b%20$%28id%29;c", "-P",
         "/p.ppd", "-o", "printer-op-policy=authenticated"},
    };
    EXPECT_EQ(recorder.runs, expected);
    // The add prints lpadmin's notice on success too, and the default-queue
    // tool may print; the delete prints nothing.
    EXPECT_EQ(recorder.outputExpected, (std::vector<bool>{true, true, false, false, true}));
}

// A user who may not administer the scheduler asks the setup helper for the
// queue changes, with the description file's text read with his own
// rights; the default queue is his own (the tool that sets it needs no
// rights). The helper's refusal and a dismissed password prompt come back
// as the run's result and text.
TEST(ZVPrinterSetup, WithoutTheRightsTheHelperMakesAndDeletesTheQueue)
{
    // The description file must exist and be readable, because the helper gets its text as input
    // rather than its path.
    zvtest::TempDir dir;
    std::string const ppd = dir.file("laser.ppd");
    zvtest::writeFile(ppd, "*PPD-Adobe: \"4.3\"\n");
    RecordingRunner recorder;
    std::vector<std::pair<Argv, std::string>> asked;
    // Answers in order: the add and the first delete succeed, the second delete is refused with
    // status 2, and the last install is canceled at the prompt.
    std::vector<std::pair<int, std::string>> answers = {{0, ""}, {0, ""}, {2, "refused"}, {kZVSetupHelperCanceled, ""}};
    ZVPrinterSetup setup(
        recorder.runner(), recorder.reader(), [] { return true; },
        [&](Argv const& args, std::string const& input, std::string& text) {
            asked.emplace_back(args, input);
            auto const [status, said] = answers[asked.size() - 1];
            text = said;
            return status;
        },
        [] { return false; });
    setup.Initialize("vok.example", "zvtrans");

    // The add goes through the helper, but the default queue is set through the plain runner.
    EXPECT_EQ(setup.Install("Floor 2", ppd.c_str(), true), 0);
    EXPECT_EQ(setup.UnInstall("Floor 2"), 0);
    // The helper's status comes back unchanged, and its text becomes the last error.
    EXPECT_EQ(setup.UnInstall("Floor 2"), 2);
    EXPECT_STREQ(setup.zvGetLastError(), "refused");
    EXPECT_EQ(setup.Install("Floor 2", ppd.c_str(), false), kZVSetupHelperCanceled);
    // The server does not start with a digit, so no leading '_' is added, unlike the IP address in
    // the test above.
    std::string const queue = "vok_example_Floor_2";
    ASSERT_EQ(asked.size(), 4u);
    EXPECT_EQ(asked[0].first, (Argv{"add-queue", queue, "zvtrans://vok.example/Floor%202", "Floor 2"}));
    EXPECT_EQ(asked[0].second, "*PPD-Adobe: \"4.3\"\n");
    EXPECT_EQ(asked[1].first, (Argv{"delete-queue", queue}));
    EXPECT_EQ(asked[1].second, "");
    // Only the first install set a default: the refusal was a delete, and the canceled install did
    // not ask for one.
    EXPECT_EQ(recorder.runs, (std::vector<Argv>{{"/usr/bin/lpoptions", "-d", queue}}));

    // A missing description is refused before the helper is asked, with the path quoted in the
    // error.
    EXPECT_EQ(setup.Install("Floor 2", dir.file("missing.ppd").c_str(), false), kZVPrinterSetupNoDescription);
    EXPECT_EQ(std::string(setup.zvGetLastError()),
              "Can't read the printer description file '" + dir.file("missing.ppd") + "'.");
    EXPECT_EQ(asked.size(), 4u) << "nothing is asked without the description";
}

TEST(ZVPrinterSetup, DirectQueueDeviceURIKeepsEmptyPartsAndEscapesEachPart)
{
    struct Case
    {
        char const *port, *queue, *manufacturer, *model;
        std::string uri;
    } const cases[] = {
        {nullptr, nullptr, nullptr, nullptr, "zvpmon://10.1.2.3:0/Hall////false"},
        {"", "", "", "", "zvpmon://10.1.2.3:0/Hall////false"},
        {"9100", "q/1", "A&B", "M (2)", "zvpmon://10.1.2.3:9100/Hall/q%2F1/A%26B/M%20%282%29/false"},
    };
    // A null part and an empty part both give an empty path segment, and a missing port becomes 0.
    for (Case const& c : cases) {
        RecordingRunner recorder;
        ZVPrinterSetup setup(recorder.runner(), recorder.reader());
        setup.Initialize("", "zvpmon");
        ASSERT_EQ(setup.InstallIPPrinter("10.1.2.3", c.port, "Hall", c.queue, c.manufacturer, c.model, "/g.ppd", false),
                  0);
        // The default was not asked for, so the add is the only run.
        ASSERT_EQ(recorder.runs.size(), 1u);
        EXPECT_EQ(recorder.runs[0], (Argv{"/usr/sbin/lpadmin", "-p", "Hall", "-D", "Hall", "-E", "-v", c.uri, "-P",
                                          "/g.ppd", "-o", "printer-op-policy=authenticated"}));
    }
}

// The tool's exit status decides, whatever it printed: lpadmin's notice on
// -P comes before its error as before its success, in the user's language
// (German here). A failure's cause is its last line. The statuses are
// waitpid's (256: exit 1).
TEST(ZVPrinterSetup, ToolResultsMapToCodesAndErrorText)
{
    std::string const notice = "lpadmin: Printer drivers are deprecated and will stop working in a future version of "
                               "CUPS.\n";
    std::string const germanNotice = "lpadmin: Druckertreiber sind veraltet und werden in einer zukünftigen Version "
                                     "von CUPS nicht mehr funktionieren.\n";
    struct Case
    {
        int status;
        std::string output;
        int expected;
        std::string lastError;
    } const cases[] = {
        {0, "", 0, ""},
        {0, notice, 0, ""},
        {256, notice + "lpadmin: Bad device-uri \"zvpmon://[::1:9100/Etage4/lpq\".\n", kZVSetupHelperFailed,
         "lpadmin: Bad device-uri \"zvpmon://[::1:9100/Etage4/lpq\"."},
        {256, germanNotice + "lpadmin: Ungültige Geräte-URI\"zvpmon://[::1:9100/Etage4/lpq\".\n", kZVSetupHelperFailed,
         "lpadmin: Ungültige Geräte-URI\"zvpmon://[::1:9100/Etage4/lpq\"."},
        {256, "lpadmin: Unable to open PPD file\n", kZVSetupHelperFailed, "lpadmin: Unable to open PPD file"},
        {-1, "can't open process", -1, "can't open process"},
    };
    for (Case const& c : cases) {
        // Each case is tried on both queue kinds, so both install paths share the same status
        // mapping.
        for (bool direct : {false, true}) {
            RecordingRunner recorder;
            recorder.script = {{c.status, c.output}};
            ZVPrinterSetup setup(recorder.runner(), recorder.reader());
            setup.Initialize(direct ? "" : "srv", direct ? "zvpmon" : "zvtrans");
            // Status 0 gives 0 even after a notice. 256 gives kZVSetupHelperFailed with the
            // output's last line as the error. -1 is passed through with the whole text as the
            // error.
            int const result = direct ? setup.InstallIPPrinter("10.0.0.1", "", "P", "", "", "", "/g.ppd", true)
                                      : setup.Install("P", "/g.ppd", true);
            EXPECT_EQ(result, c.expected) << c.output;
            // The default is set only after a queue was made.
            EXPECT_EQ(recorder.runs.size(), c.expected == 0 ? 2u : 1u) << c.output;
            EXPECT_EQ(std::string(setup.zvGetLastError()), c.lastError) << c.output;
        }
    }
}

// The tool's success counts only when the printing system then reports the
// queue with the device and the policy it was given.
TEST(ZVPrinterSetup, AnAddIsDoneOnlyWhenThePrintingSystemReportsTheQueueAsAsked)
{
    std::string const uri = "zvtrans://srv/P";
    struct Case
    {
        char const* name;
        ZVQueueReport reported;
        int expected;
    } const cases[] = {
        {"as asked", {uri, "authenticated"}, 0},
        {"no such queue", {}, kZVSetupHelperQueueNotAsAsked},
        {"another device", {"zvtrans://srv/Q", "authenticated"}, kZVSetupHelperQueueNotAsAsked},
        {"the default policy", {uri, "default"}, kZVSetupHelperQueueNotAsAsked},
        {"no policy told", {uri, ""}, kZVSetupHelperQueueNotAsAsked},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingRunner recorder;
        std::vector<std::string> asked;
        // The reader returns the case's fixed report, whatever the runs did.
        ZVPrinterSetup setup(recorder.runner(), [&](std::string const& queue) {
            asked.push_back(queue);
            return c.reported;
        });
        setup.Initialize("srv", "zvtrans");
        EXPECT_EQ(setup.Install("P", "/g.ppd", true), c.expected);
        // The verification asks once, with the sanitized queue name.
        EXPECT_EQ(asked, std::vector<std::string>{"srv_P"});
        EXPECT_EQ(recorder.runs.size(), c.expected == 0 ? 2u : 1u) << "the default only for a queue made";
        if (c.expected != 0) {
            // The error quotes the device that was reported; with no such queue this is "''".
            EXPECT_NE(std::string(setup.zvGetLastError()).find("'" + c.reported.device + "'"), std::string::npos)
                << setup.zvGetLastError();
        }
    }
}

// What lpadmin and lpstat print, as CUPS 2.4 prints it in its languages.
TEST(ZVPrinterSetup, ToolTextsAreReadInEveryLanguageOfCups)
{
    struct Case
    {
        std::string output;
        std::string read;
    } const causes[] = {
        {"lpadmin: notice\nlpadmin\u00a0: Paramètre printer-op-policy «\u00a0x\u00a0» inconnu.\n",
         "lpadmin\u00a0: Paramètre printer-op-policy «\u00a0x\u00a0» inconnu."},
        {"lpadmin：打印机驱动已被弃用。\r\nlpadmin：无效的 device-uri 值“x”。\n\n",
         "lpadmin：无效的 device-uri 值“x”。"},
        {"one line without an end", "one line without an end"},
        {"\n \n", ""},
        {"", ""},
    };
    // The cause is the last line that is not blank, without its CR or LF, and it is empty when
    // every line is blank.
    for (Case const& c : causes)
        EXPECT_EQ(zvToolCause(c.output), c.read) << c.output;
    Case const listings[] = {
        {"device for Etage4: zvpmon://10.0.0.9:9100/Etage4////false\n", "zvpmon://10.0.0.9:9100/Etage4////false"},
        {"matériel pour Etage4 : zvpmon://h/E'4\n", "zvpmon://h/E'4"},
        {"用于 Etage4 的设备：zvtrans://srv/Etage4\n", "zvtrans://srv/Etage4"},
        {"Etage4 のデバイス: zvtrans://srv/Etage4\n", "zvtrans://srv/Etage4"},
        {"zvtrans://srv/E", "zvtrans://srv/E"},
        {"", ""},
    };
    // The localized "device for" label is dropped whether it ends in ": ", " : " or a full-width
    // colon, a bare URI comes back whole, and empty input gives an empty device.
    for (Case const& c : listings)
        EXPECT_EQ(zvDeviceOfListing(c.output), c.read) << c.output;
}

// lpstat -e as CUPS 2.4 prints it: one destination a line, and an instance
// of the user's lpoptions beside its destination.
TEST(ZVDestinationsOfListing, NamesEachDestinationOnce)
{
    struct Case
    {
        std::string listing;
        std::vector<std::string> names;
    } const cases[] = {
        {"Floor3\nTeam_class\nsrv_Room_1\n", {"Floor3", "Team_class", "srv_Room_1"}},
        {"Floor3\nFloor3/draft\nFloor3\n", {"Floor3"}},
        {"Büro;x\n\n\nlast-without-end", {"Büro;x", "last-without-end"}},
        {"two words\n\tTab\nCR\r\n", {}},
        {"", {}},
    };
    // Repeats and instance lines ("Floor3/draft") are dropped, and blank lines are skipped. A line
    // holding a space, tab or CR is dropped entirely, while ';' and non-ASCII names are kept.
    for (Case const& c : cases)
        EXPECT_EQ(zvDestinationsOfListing(c.listing), c.names) << c.listing;
}

// cupsd takes ";", "$", "&", "|" and "`" in a name that any local user may
// give a printer (CUPS-Create-Local-Printer): the command an administrator
// copies into a root shell must hand the name to lpadmin as one argument.
TEST(ZVAuthenticateCommand, TheNameReachesTheToolAsOneArgumentThroughAShell)
{
    struct Case
    {
        std::string name;
        bool quoted;
    } const cases[] = {
        {"Floor_3.east-2+@x", false},
        {"x;touch${IFS}/tmp/zv-owned", true},
        {"a$(id)`id`|&<>*?", true},
        {"it's", true},
        {"Büro", true},
        {"-x", false},
    };
    // Only the arguments after this prefix are handed to the shell below, so the tool itself never
    // runs.
    std::string const lpadmin = "lpadmin ";
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string const command = zvAuthenticateCommand(c.name);
        ASSERT_EQ(command.substr(0, lpadmin.size()), lpadmin);
        // Names made only of plain characters stay unquoted, like "-x", which still reaches
        // lpadmin as the value of -p. Any other name is single-quoted, with an embedded quote
        // handled too, as "it's" shows.
        EXPECT_EQ(command.find(" '") != std::string::npos, c.quoted) << command;
        // The shell's words after the tool's name, each in brackets.
        zvtest::ChildResult const words =
            zvtest::runChild("/bin/sh", {"sh", "-c", "printf '[%s]' " + command.substr(lpadmin.size())});
        EXPECT_EQ(words.out, "[-p][" + c.name + "][-o][printer-op-policy=authenticated]");
    }
}

TEST(ZVPrinterSetup, MissingInputsAreRefusedBeforeAnyToolRuns)
{
    struct Case
    {
        char const *ip, *name, *ppd;
        std::string lastError;
    } const cases[] = {
        {"", "P", "/g.ppd", "szIPAddress is NULL or empty. lErr=-1"},
        {nullptr, "P", "/g.ppd", "szIPAddress is NULL or empty. lErr=-1"},
        {"10.0.0.1", "", "/g.ppd", "szPrinterName is NULL or empty. lErr=-1"},
        {"", "", "/g.ppd", "szIPAddress is NULL or empty. lErr=-1"},
    };
    // The address is checked before the name, so a case with both empty reports the address. The
    // earlier error "old" must be replaced.
    for (Case const& c : cases) {
        RecordingRunner recorder;
        ZVPrinterSetup setup(recorder.runner(), recorder.reader());
        setup.Initialize("", "zvpmon");
        setup.zvSetLastError("old");
        EXPECT_EQ(setup.InstallIPPrinter(c.ip, "9100", c.name, "", "", "", c.ppd, false), -1);
        EXPECT_EQ(std::string(setup.zvGetLastError()), c.lastError);
        EXPECT_TRUE(recorder.runs.empty());
    }
    RecordingRunner recorder;
    ZVPrinterSetup setup(recorder.runner(), recorder.reader());
    setup.Initialize("srv", "zvtrans");
    // Install refuses an empty or null name with its own code, not -1.
    EXPECT_EQ(setup.Install("", "/g.ppd", false), kZVPrinterSetupNoName);
    EXPECT_EQ(setup.Install(nullptr, "/g.ppd", false), kZVPrinterSetupNoName);
    EXPECT_TRUE(recorder.runs.empty());
}

// Runs first: the generic description is kept once found.
TEST(ZVPrinterSetup, AaNoShippedGenericDescriptionRefusesTheInstall)
{
    zvtest::TempDir root;
    zvtest::ScopedEnv rootSetting{"ZV_ROOT", root.path().c_str()};
    // With ZV_ROOT pointing at an empty tree no generic description is found. Null, empty and
    // "generic" in any letter case all ask for it.
    for (char const* ppd : {static_cast<char const*>(nullptr), "", "generic", "GENERIC"}) {
        RecordingRunner recorder;
        ZVPrinterSetup setup(recorder.runner(), recorder.reader());
        setup.Initialize("srv", "zvtrans");
        EXPECT_EQ(setup.Install("P", ppd, false), kZVPrinterSetupNoDescription);
        EXPECT_EQ(std::string(setup.zvGetLastError()), "szPPDFilePath is NULL or empty.");
        EXPECT_EQ(setup.InstallIPPrinter("10.0.0.1", "", "P", "", "", "", ppd, false), kZVPrinterSetupNoDescription);
        // InstallIPPrinter appends its error number to the same text Install gives.
        EXPECT_EQ(std::string(setup.zvGetLastError()), "szPPDFilePath is NULL or empty. lErr=73001");
        EXPECT_TRUE(recorder.runs.empty());
    }
    // A failed lookup leaves the generic path empty.
    EXPECT_STREQ(ZVPrinterSetup::GetGenericPath(), "");
}

TEST(ZVPrinterSetup, ShippedGenericDescriptionIsUsedForGenericOrMissingPaths)
{
    zvtest::TempDir root;
    zvtest::ScopedEnv rootSetting{"ZV_ROOT", root.path().c_str()};
    // The description is placed where zvRootedPath resolves it under the temporary ZV_ROOT.
    std::string const shipped = zvRootedPath(kZVGenericPPDPath);
    std::filesystem::create_directories(std::filesystem::path(shipped).parent_path());
    std::ofstream(shipped) << "*PPD-Adobe: \"4.3\"\n";

    for (char const* ppd : {static_cast<char const*>(nullptr), "", "Generic", "gEnErIc"}) {
        RecordingRunner recorder;
        ZVPrinterSetup setup(recorder.runner(), recorder.reader());
        setup.Initialize("srv", "zvtrans");
        ASSERT_EQ(setup.Install("P", ppd, false), 0);
        ASSERT_EQ(recorder.runs.size(), 1u);
        Argv const& run = recorder.runs[0];
        auto const description = std::find(run.begin(), run.end(), "-P");
        // Asserts that "-P" is not the last argument before its value is read.
        ASSERT_LT(description + 1, run.end());
        EXPECT_EQ(description[1], shipped);
    }
}

bool awaitRunning(bool expected)
{
    // Polls up to 200 times at 10 ms, about two seconds. The final check decides, so a change seen
    // on the last poll still counts.
    for (int i = 0; i < 200 && zvSharedEngineRunning() != expected; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return zvSharedEngineRunning() == expected;
}

TEST(ZVPrinterSetup, DaemonCheckMatchesExactProgramNames)
{
    zvtest::TempDir dir;
    // Both are copies of sleep, so only the program name differs; "zvshengdx" shares the engine's
    // name as a prefix and must not match.
    std::filesystem::copy_file("/bin/sleep", dir.file("zvshengdx"));
    std::filesystem::copy_file("/bin/sleep", dir.file("zvshengd"));
    {
        zvtest::ChildProcess nearMiss(dir.file("zvshengdx"), {"zvshengdx", "30"});
        ASSERT_TRUE(nearMiss.started());
        // A fixed wait stands in for polling, because a false result cannot be awaited.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(zvSharedEngineRunning());
    }
    {
        zvtest::ChildProcess engine(dir.file("zvshengd"), {"zvshengd", "30"});
        ASSERT_TRUE(engine.started());
        EXPECT_TRUE(awaitRunning(true));
    }
    // The test expects the check to turn false again once the engine's scope has ended.
    EXPECT_TRUE(awaitRunning(false));
}

} // namespace

namespace {

// A listening socket file at path, as the printing system's local socket.
ZVScopedFd listenOnSocketFile(std::string const& path)
{
    // SOCK_CLOEXEC keeps this descriptor out of any child the tests start.
    ZVScopedFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // snprintf cuts a path longer than sun_path instead of writing past it.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void.
    EXPECT_EQ(::bind(socket.get(), reinterpret_cast<sockaddr const*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(socket.get(), 4), 0);
    return socket;
}

} // namespace

// Whether a failed install is the printing system's absence or its refusal
// is asked where its tools would reach it.
TEST(ZVPrintingSystemReachable, AsksWhereCupsServerPointsAtASocketFileOrAHost)
{
    zvtest::TempDir dir;
    zvtest::LoopbackListener listener;
    ZVScopedFd const socketFile = listenOnSocketFile(dir.file("cups.sock"));
    int closed = 0;
    // closed receives the port used as the unreachable host case, and the returned descriptor is
    // kept for the whole test.
    ZVScopedFd const held = zvtest::holdClosedPort(closed);
    struct Case
    {
        std::string server;
        bool reachable;
    } const cases[] = {
        {.server = dir.file("cups.sock"), .reachable = true},
        {.server = dir.file("missing.sock"), .reachable = false},
        {.server = "127.0.0.1:" + std::to_string(listener.port()), .reachable = true},
        {.server = "127.0.0.1:" + std::to_string(closed), .reachable = false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.server);
        // CUPS_SERVER is set for one case at a time, as a socket path or as host:port.
        zvtest::ScopedEnv const server("CUPS_SERVER", c.server.c_str());
        EXPECT_EQ(zvPrintingSystemReachable(), c.reachable);
    }
}
