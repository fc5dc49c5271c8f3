// The six programs asked for help, or given an option they do not know,
// from a terminal: each answers at once, before any job, window or network
// call. "timeout" ends a program that would run on instead (exit 124).
#include "ChildProcess.h"
#include "ScopedEnv.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using zvtest::ChildResult;

struct Program
{
    char const* name;
    char const* path;
    char const* usageStart; // the help text's first words
};

constexpr Program kPrograms[] = {
    {"zvpmon", ZVPMON_PATH, "Usage: zvpmon job-id user title copies options [file]\n"},
    {"zvtrans", ZVTRANS_PATH, "Usage: zvtrans job-id user title copies options [file]\n"},
    {"ZarvelinLoginController", LOGIN_CONTROLLER_PATH, "Usage: ZarvelinLoginController\n"},
    {"ZarvelinPrinterUtility", PRINTER_UTILITY_PATH, "Usage: ZarvelinPrinterUtility\n"},
    {"VNT.SecClientConfig", SECCLIENTCONFIG_PATH, "VNT.SecClientConfig command options\n"},
    {"ZarvelinSetupHelper", SETUP_HELPER_PATH, "Usage: ZarvelinSetupHelper add-queue QUEUE URI DESCRIPTION"},
};

ChildResult runBriefly(Program const& program, char const* argument)
{
    return zvtest::runChild("timeout", {"timeout", "20", program.path, argument});
}

class ProgramCommandLine : public ::testing::Test
{
protected:
    // No display: a program that ignored its arguments would start its
    // headless back end and run until "timeout" ends it.
    zvtest::ScopedEnv m_noDisplay{"DISPLAY", nullptr};
    zvtest::ScopedEnv m_noWayland{"WAYLAND_DISPLAY", nullptr};
    // The window programs speak the user's language: English here, whatever
    // the session running the tests speaks.
    zvtest::ScopedEnv m_language{"LANGUAGE", nullptr};
    zvtest::ScopedEnv m_locale{"LC_ALL", "C"};
};

TEST_F(ProgramCommandLine, HelpPrintsTheUsageOnStdoutAndExitsWithZero)
{
    for (Program const& program : kPrograms) {
        for (char const* option : {"--help", "-h"}) {
            ChildResult const result = runBriefly(program, option);
            EXPECT_EQ(result.exitStatus, 0) << program.name << ' ' << option;
            EXPECT_EQ(result.out.rfind(program.usageStart, 0), 0u) << program.name << ' ' << option << result.out;
            EXPECT_EQ(result.err, "") << program.name << ' ' << option;
        }
    }
}

// The columns a terminal gives the text: two for each East Asian wide or
// full-width character, one for any other.
std::size_t zvColumns(std::string const& line)
{
    std::size_t columns = 0;
    for (std::size_t at = 0; at < line.size();) {
        auto const lead = static_cast<unsigned char>(line[at]);
        int const length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? lead : lead & (0x3F >> (length - 1));
        for (int i = 1; i < length && at + i < line.size(); ++i)
            c = (c << 6) | (static_cast<unsigned char>(line[at + i]) & 0x3F);
        bool const wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
                          (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                          (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6);
        columns += wide ? 2 : 1;
        at += static_cast<std::size_t>(length);
    }
    return columns;
}

TEST(ProgramColumns, WideCharactersTakeTwoColumns)
{
    EXPECT_EQ(zvColumns("Usage: zvpmon"), 13u);
    EXPECT_EQ(zvColumns("Utilisation\u00a0: ZarvelinLoginController"), 37u);
    EXPECT_EQ(zvColumns("用法：ZarvelinLoginController"), 29u);
}

// The enrolment tool's commands, as its help lists them: the first word of
// each line after "where command is one of:".
std::vector<std::string> enrolmentCommands(std::string const& help)
{
    std::vector<std::string> commands;
    std::size_t const list = help.find("where command is one of:");
    std::size_t start = list == std::string::npos ? help.size() : help.find('\n', list);
    while (start < help.size()) {
        std::size_t const end = std::min(help.find('\n', start + 1), help.size());
        std::string const line = help.substr(start + 1, end - start - 1);
        if (std::size_t const word = line.find_first_not_of(' '); word != std::string::npos && word > 0)
            commands.push_back(line.substr(word, line.find(' ', word) - word));
        start = end;
    }
    return commands;
}

// Every call that makes a program print a usage text: its help, and each
// wrong call it answers with its usage (a backend's wrong number of
// arguments, the certificate command without its server, an unknown
// enrolment command and each enrolment command given an option without
// its value).
std::vector<std::vector<std::string>> usageCalls()
{
    std::vector<std::vector<std::string>> calls;
    for (Program const& program : kPrograms)
        calls.push_back({program.path, "--help"});
    for (char const* backend : {ZVPMON_PATH, ZVTRANS_PATH})
        calls.push_back({backend, "1", "2"});
    calls.push_back({PRINTER_UTILITY_PATH, "--accept-accounting-certificate"});
    calls.push_back({SECCLIENTCONFIG_PATH, "--foo"});
    for (std::string const& command : enrolmentCommands(runBriefly(kPrograms[4], "--help").out))
        calls.push_back({SECCLIENTCONFIG_PATH, command, "-x"});
    return calls;
}

// A terminal of 80 columns shows every usage text of every program in
// every language without wrapping a line.
TEST_F(ProgramCommandLine, EveryUsageTextFitsEightyColumnsInEveryLanguage)
{
    ASSERT_FALSE(enrolmentCommands(runBriefly(kPrograms[4], "--help").out).empty());
    std::vector<std::vector<std::string>> const calls = usageCalls();
    for (char const* locale : {"C", "de_DE.UTF-8", "fr_FR.UTF-8", "it_IT.UTF-8", "es_ES.UTF-8", "zh_CN.UTF-8"}) {
        zvtest::ScopedEnv const lcAll("LC_ALL", locale);
        for (std::vector<std::string> const& call : calls) {
            std::vector<std::string> argv{"timeout", "20"};
            argv.insert(argv.end(), call.begin(), call.end());
            ChildResult const result = zvtest::runChild("timeout", argv);
            std::string const said = result.out + result.err;
            EXPECT_FALSE(said.empty()) << call[1] << ' ' << locale;
            std::size_t start = 0;
            while (start < said.size()) {
                std::size_t const end = std::min(said.find('\n', start), said.size());
                std::string const line = said.substr(start, end - start);
                EXPECT_LE(zvColumns(line), 80u) << call[0] << ' ' << call[1] << ' ' << locale << ": " << line;
                start = end + 1;
            }
        }
    }
}

TEST_F(ProgramCommandLine, TheBackendsHelpGivesTheirDeviceURIForm)
{
    EXPECT_NE(runBriefly(kPrograms[0], "--help")
                  .out.find("zvpmon://<address>:<port>/<printer>/<queue>/<make>/<model>/<hold-port-open>"),
              std::string::npos);
    EXPECT_NE(runBriefly(kPrograms[1], "--help").out.find("zvtrans://<server>/<printer>"), std::string::npos);
}

// Without a status area on the desktop the menu is in a window: the help
// says where to look on either desktop.
TEST_F(ProgramCommandLine, TheLoginControllersHelpSaysWhereItsMenuOpens)
{
    std::string help = runBriefly(kPrograms[2], "--help").out;
    std::replace(help.begin(), help.end(), '\n', ' '); // read as one text, whatever its lines
    EXPECT_NE(help.find("in the desktop's status area"), std::string::npos) << help;
    EXPECT_NE(help.find("desktop without one the menu opens in a window"), std::string::npos) << help;
}

TEST_F(ProgramCommandLine, TheWindowProgramsRefuseAnyArgumentInOneLineWithTwo)
{
    for (Program const& program : {kPrograms[2], kPrograms[3]}) {
        for (char const* argument : {"--foo", "report.pdf"}) {
            ChildResult const result = runBriefly(program, argument);
            EXPECT_EQ(result.exitStatus, 2) << program.name << ' ' << argument;
            EXPECT_EQ(result.out, "") << program.name;
            EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << program.name << ": " << result.err;
            EXPECT_NE(result.err.find(std::string("'") + argument + "'"), std::string::npos) << result.err;
            EXPECT_NE(result.err.find("--help"), std::string::npos) << result.err;
        }
    }
}

// Started for a display that is not there, each window program says which
// program could not open which display.
TEST_F(ProgramCommandLine, TheWindowProgramsNameThemselvesAndTheDisplayTheyCannotOpen)
{
    zvtest::ScopedEnv const display{"DISPLAY", ":97"};
    zvtest::ScopedEnv const chosen{"ZV_APPKIT_BACKEND", nullptr};
    zvtest::TempDir const root;
    zvtest::ScopedEnv const rootSetting{"ZV_ROOT", root.path().c_str()};
    for (Program const& program : {kPrograms[2], kPrograms[3]}) {
        std::vector<std::string> argv = zvtest::asDesktopUser();
        argv.insert(argv.end(), {"/usr/bin/timeout", "20", program.path});
        ChildResult const result = zvtest::runChild(argv.front(), argv);
        EXPECT_NE(result.exitStatus, 0) << program.name;
        std::string const expected = std::string(program.name) + ": cannot open the display DISPLAY=:97\n";
        EXPECT_NE(result.err.find(expected), std::string::npos) << program.name << ": " << result.err;
    }
}

// A window program's terminal speaks as its windows do: the language of
// LC_ALL, else LC_MESSAGES, else LANG, from the same tables.
TEST_F(ProgramCommandLine, TheWindowProgramsAnswerInTheLanguageOfTheirWindows)
{
    struct Case
    {
        char const* name;
        char const* lcAll;
        char const* lang;
        Program const& program;
        char const* argument;
        char const* out;
        char const* err;
    } const cases[] = {
        {"French usage", "fr_FR.UTF-8", nullptr, kPrograms[3], "--help",
         "Utilisation\u00a0: ZarvelinPrinterUtility\n"
         "  ZarvelinPrinterUtility --accept-accounting-certificate SERVEUR[:PORT]\n"
         "                         [--fingerprint EMPREINTE]\n"
         "Ajoute des files d’impression pour les backends Zarvelin et modifie les\n",
         ""},
        {"Italian usage from LANG", nullptr, "it_IT.UTF-8", kPrograms[3], "-h",
         "Uso: ZarvelinPrinterUtility\n"
         "     ZarvelinPrinterUtility --accept-accounting-certificate SERVER[:PORTA]\n"
         "                            [--fingerprint IMPRONTA]\n"
         "Aggiunge code di stampa per i backend Zarvelin e modifica le preferenze\n",
         ""},
        {"LC_ALL before LANG", "de_DE.UTF-8", "it_IT.UTF-8", kPrograms[2], "--help",
         "Aufruf: ZarvelinLoginController\n", ""},
        {"French unknown option", "fr_FR.UTF-8", nullptr, kPrograms[2], "--foo", "",
         "ZarvelinLoginController\u00a0: option inconnue «\u00a0--foo\u00a0» (essayez «\u00a0ZarvelinLoginController "
         "--help\u00a0»)\n"},
        {"Italian unexpected argument", nullptr, "it_IT.UTF-8", kPrograms[3], "report.pdf", "",
         "ZarvelinPrinterUtility: argomento inatteso «report.pdf» (prova «ZarvelinPrinterUtility --help»)\n"},
        {"Chinese certificate command without its server", "zh_CN.UTF-8", nullptr, kPrograms[3],
         "--accept-accounting-certificate", "",
         "用法：ZarvelinPrinterUtility --accept-accounting-certificate 服务器[:端口]\n"
         "                             [--fingerprint 指纹]\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        zvtest::ScopedEnv const lcAll("LC_ALL", c.lcAll);
        zvtest::ScopedEnv const lcMessages("LC_MESSAGES", nullptr);
        zvtest::ScopedEnv const lang("LANG", c.lang);
        ChildResult const result = runBriefly(c.program, c.argument);
        EXPECT_EQ(result.out.substr(0, std::string(c.out).size()), c.out);
        EXPECT_EQ(result.err, c.err);
    }
}

// The certificate command says why it reached no server in words, not in
// the transport's numbers, in the user's language.
TEST_F(ProgramCommandLine, TheCertificateCommandSaysWhyNoServerAnswered)
{
    struct Case
    {
        char const* lcAll;
        char const* err;
    } const cases[] = {
        {"C", "ZarvelinPrinterUtility: can't connect to 127.0.0.1:1 (the connection was refused)\n"},
        {"fr_FR.UTF-8",
         "ZarvelinPrinterUtility\u00a0: impossible de se connecter à 127.0.0.1:1 (la connexion a été refusée)\n"},
        {"zh_CN.UTF-8", "ZarvelinPrinterUtility：无法连接 127.0.0.1:1（连接被拒绝）\n"},
        {"it_IT.UTF-8",
         "ZarvelinPrinterUtility: impossibile connettersi a 127.0.0.1:1 (la connessione è stata rifiutata)\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.lcAll);
        zvtest::ScopedEnv const lcAll("LC_ALL", c.lcAll);
        ChildResult const result = zvtest::runChild(
            "timeout", {"timeout", "20", kPrograms[3].path, "--accept-accounting-certificate", "127.0.0.1:1"});
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.err, c.err);
    }
}

// In a network of its own with only loopback up, as a computer offline:
// each way no connection was made is told as it is, and an IPv6 address is
// taken alone or in brackets, with or without its port.
TEST_F(ProgramCommandLine, TheCertificateCommandTellsEachWayNoConnectionWasMade)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root for a network namespace of its own";
    struct Case
    {
        char const* server;
        char const* err;
    } const cases[] = {
        {"[::1]:1", "can't connect to [::1]:1 (the connection was refused)"},
        {"::1", "can't connect to [::1]:2910 (the connection was refused)"},
        {"[::1]", "can't connect to [::1]:2910 (the connection was refused)"},
        {"192.0.2.1:2910", "can't connect to 192.0.2.1:2910 (there is no network route to it)"},
        {"[2001:db8::1]:2910", "can't connect to [2001:db8::1]:2910 (there is no network route to it)"},
        {"accounting.invalid", "can't connect to accounting.invalid:2910 (its name is not known)"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.server);
        ChildResult const result = zvtest::runChild(
            "unshare", {"unshare", "--net", "sh", "-c", "ip link set lo up && exec \"$@\"", "sh", "timeout", "20",
                        kPrograms[3].path, "--accept-accounting-certificate", c.server});
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.err, "ZarvelinPrinterUtility: " + std::string(c.err) + "\n");
    }
    for (char const* malformed : {"[::1", "[::1]x", "[::1]:", "[]:2910", "host:0"}) {
        ChildResult const result = zvtest::runChild(
            "timeout", {"timeout", "20", kPrograms[3].path, "--accept-accounting-certificate", malformed});
        EXPECT_EQ(result.exitStatus, 2) << malformed;
    }
}

TEST_F(ProgramCommandLine, TheEnrolmentToolKeepsItsUsageStatusForAnUnknownCommand)
{
    ChildResult const result = runBriefly(kPrograms[4], "--foo");
    EXPECT_EQ(result.exitStatus, 255);
    EXPECT_EQ(result.err.rfind("VNT.SecClientConfig: ERROR: Unknown command --foo\n", 0), 0u) << result.err;
}

} // namespace
