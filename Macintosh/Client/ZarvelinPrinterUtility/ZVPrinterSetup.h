#pragma once
// Makes, removes and selects the print queues of both backends with the
// system's queue tools. Each tool runs from an argument vector with its
// output on one pipe, so names, addresses and paths from the server or the
// user stay single arguments and never reach a shell. One instance per
// process (Instance()); its texts belong to the thread that uses it.
#include "ZVSetupHelperClient.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Runs argv; text receives the run's text (empty after a success, the
// output after a failure). Returns 0 on success, else -1 or the status.
using ZVPrinterCommandRunner =
    std::function<int(std::vector<std::string> const& argv, bool outputExpected, std::string& text)>;

// What the printing system reports of a queue: the device lpstat -v names
// and the operation policy cupsd names over IPP, each empty when it was not
// reported (no such queue, no answer).
struct ZVQueueReport
{
    std::string device;
    std::string opPolicy;
};
using ZVQueueReader = std::function<ZVQueueReport(std::string const& queue)>;
ZVQueueReport zvReportQueue(std::string const& queue);

// A destination of the printing system (a queue or a class) under whose
// policy cupsd does not check who submits: any local user may send it a
// job that names another user, and a job moved (lpmove) from it onto
// another destination cannot be checked there. Its name and the policy
// cupsd named.
struct ZVUncheckedDestination
{
    std::string name;
    std::string opPolicy;

    bool operator==(ZVUncheckedDestination const&) const = default;
};
// std::nullopt when cupsd could not be asked at all.
using ZVUncheckedDestinationsReader = std::function<std::optional<std::vector<ZVUncheckedDestination>>()>;

// The destinations lpstat -e lists whose policy, asked of cupsd as the
// backends ask it, is named and is not the authenticated one, in the
// listing's order. One named no policy (gone since the listing, or a
// printer of the network that is no destination yet) is left out, as is
// each not asked within one limit for all the questions: cupsd slow to
// answer them makes the list short rather than the window late.
// std::nullopt when cupsd could not be asked (stopped, or lpstat failed).
std::optional<std::vector<ZVUncheckedDestination>> zvUncheckedDestinations();
// The destinations of lpstat -e's listing, one a line, each once; a line
// of an instance ("name/instance", the user's lpoptions) names no
// destination of its own.
std::vector<std::string> zvDestinationsOfListing(std::string_view listing);
// The queue tool's command that makes the destination authenticate its
// submitters, for an administrator's shell (zvShellCommand: cupsd allows
// ";", "$", "&"... in a name).
std::string zvAuthenticateCommand(std::string const& destination);

// Whether this process may add and delete queues itself: root, or a member
// of the group cupsd lets administer it without a password ("lpadmin").
bool zvMayAdministerPrintQueues();

// Whether the printing system takes connections where its tools reach it:
// the socket or host CUPS_SERVER names, else its local socket, else port
// 631 of this computer. Connects and closes at once.
bool zvPrintingSystemReachable();

inline constexpr int kZVPrinterSetupNoName = 73000;
// No printer description file could be read: the one given, or the generic
// one the product ships.
inline constexpr int kZVPrinterSetupNoDescription = 73001;
inline constexpr char kZVQueueAdminTool[] = "/usr/sbin/lpadmin";
inline constexpr char kZVQueueOptionsTool[] = "/usr/bin/lpoptions";
inline constexpr char kZVQueueStatusTool[] = "/usr/bin/lpstat";
// Every queue made here takes jobs only from a submitter cupsd has
// authenticated (a local one by its socket's credentials, without a
// password): under the default policy cupsd takes any requesting-user-name,
// and the job's user is what the backends account and release to.
inline constexpr char kZVAuthenticatedSubmitterOption[] = "printer-op-policy=authenticated";
// The generic PostScript description the product ships (a product path).
inline constexpr char kZVGenericPPDPath[] = "/Library/Application Support/Zarvelin/PrinterUtility/Generic.ppd";

class ZVPrinterSetup
{
public:
    // Runs the tools with ZVUnixCommand, reads queues with zvReportQueue,
    // and asks the setup helper to add and delete queues when this process
    // may not administer them itself (zvMayAdministerPrintQueues).
    ZVPrinterSetup();
    // Tests: runner stands for the tools and reader for what the printing
    // system reports, and the process administers queues itself unless
    // mayAdminister says no.
    ZVPrinterSetup(
        ZVPrinterCommandRunner runner, ZVQueueReader reader,
        std::function<bool()> reachable = zvPrintingSystemReachable, ZVSetupHelperRunner helper = zvRunSetupHelper,
        std::function<bool()> mayAdminister = [] { return true; });

    static ZVPrinterSetup* Instance();

    void Initialize(char const* serverAddress, char const* uriScheme);
    // AddQueue's end (0 on success); kZVPrinterSetupNoName without a name.
    int Install(char const* name, char const* ppdPath, bool makeDefault);
    int InstallIPPrinter(char const* ipAddress, char const* port, char const* printerName, char const* queueName,
                         char const* manufacturer, char const* model, char const* ppdPath, bool makeDefault);
    int SetDefault(char const* name);
    int UnInstall(char const* name);
    int ReInstall(char const* name, char const* ppdPath, bool makeDefault);
    // The queue tool's add (enabled, the authenticated-submitter policy) and
    // delete of a queue by its CUPS name: run here, or by the setup helper
    // with the description file's text (read with this user's rights).
    // An add is done (0) only when the tool's exit status says so and the
    // printing system then reports the queue with that device and policy;
    // whatever the tool prints besides (lpadmin's notice on -P) counts for
    // nothing. Otherwise, the same whether it ran here or in the helper:
    // kZVSetupHelperFailed when the tool failed (zvGetLastError() its
    // cause, zvToolCause), kZVSetupHelperQueueNotAsAsked,
    // kZVPrinterSetupNoDescription, -1 when the tool could not start; or
    // the helper's other ends (ZVSetupHelperClient.h).
    int AddQueue(std::string const& queue, char const* description, std::string const& uri, std::string const& ppd);
    int DeleteQueue(std::string const& queue);

    char const* zvGetLastError() const { return m_lastError.c_str(); }
    // Whether the printing system answers now (a tool's failure is then
    // its refusal, not its absence).
    bool zvSystemReachable() const { return m_reachable(); }
    void zvSetLastError(char const* text) { m_lastError = text != nullptr ? text : ""; }

    // The shipped generic description under the product tree; empty when
    // it is not installed. Kept once found.
    static char const* GetGenericPath();

private:
    std::string descriptionOrGeneric(char const* ppdPath) const;
    int runTool(std::vector<std::string> const& argv, bool outputExpected);
    int runHelper(std::vector<std::string> const& args, std::string const& input);
    int addQueueHere(std::string const& queue, char const* description, std::string const& uri, std::string const& ppd);
    int addQueueThroughHelper(std::string const& queue, char const* description, std::string const& uri,
                              std::string const& ppd);
    bool queueAsAsked(std::string const& queue, std::string const& uri);

    ZVPrinterCommandRunner m_runner;
    ZVQueueReader m_reader;
    std::function<bool()> m_reachable;
    ZVSetupHelperRunner m_helper;
    std::function<bool()> m_mayAdminister;
    std::string m_lastError;
    std::string m_serverAddress;
    std::string m_uriScheme;
};

// The cause a queue tool that failed gave: its last line. lpadmin stops at
// its first error, whose line follows any notice it printed before (that of
// -P, in the user's language where CUPS has it translated).
std::string zvToolCause(std::string_view output);
// The device in lpstat -v's line for one queue, in any of CUPS's languages:
// the line's last word, after a space or a full-width colon.
std::string zvDeviceOfListing(std::string_view listing);

// Appends part percent-escaped as UTF-8 ("(", ")", "&" and "/" escaped as
// well). False for a null part; an empty part adds nothing.
bool zvAddEscapedURIPart(std::string& uri, char const* part);

// The queue name for name on server: ASCII letters, digits and "_" only
// (one "_" per other byte), starting with a letter or "_", at most 127
// characters.
std::string zvMakeCUPSPrinterName(std::string const& name, std::string const& server);

// Whether the local routing daemon (either program) or the shared engine
// runs, by exact process name.
bool zvLocalVOKRunning();
bool zvSharedEngineRunning();
