#pragma once
// Makes, removes and selects the print queues of both backends with the
// system's queue tools. Each tool runs from an argument vector with its
// output on one pipe, so names, addresses and paths from the server or the
// user stay single arguments and never reach a shell. One instance per
// process (Instance()); its texts belong to the thread that uses it.
#include "ZVSetupHelperClient.h"

#include <functional>
#include <string>
#include <vector>

// Runs argv; text receives the run's text (empty after a success, the
// output after a failure). Returns 0 on success, else -1 or the status.
using ZVPrinterCommandRunner =
    std::function<int(std::vector<std::string> const& argv, bool outputExpected, std::string& text)>;

// Whether this process may add and delete queues itself: root, or a member
// of the group cupsd lets administer it without a password ("lpadmin").
bool zvMayAdministerPrintQueues();

// Whether the printing system takes connections where its tools reach it:
// the socket or host CUPS_SERVER names, else its local socket, else port
// 631 of this computer. Connects and closes at once.
bool zvPrintingSystemReachable();

inline constexpr int kZVPrinterSetupNoName = 73000;
inline constexpr char kZVQueueAdminTool[] = "/usr/sbin/lpadmin";
inline constexpr char kZVQueueOptionsTool[] = "/usr/bin/lpoptions";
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
    // Runs the tools with ZVUnixCommand, and asks the setup helper to add
    // and delete queues when this process may not administer them itself
    // (zvMayAdministerPrintQueues).
    ZVPrinterSetup();
    // Tests: runner stands for the tools, and the process administers
    // queues itself unless mayAdminister says no.
    explicit ZVPrinterSetup(
        ZVPrinterCommandRunner runner, std::function<bool()> reachable = zvPrintingSystemReachable,
        ZVSetupHelperRunner helper = zvRunSetupHelper, std::function<bool()> mayAdminister = [] { return true; });

    static ZVPrinterSetup* Instance();

    void Initialize(char const* serverAddress, char const* uriScheme);
    // 0 on success; kZVPrinterSetupNoName without a name; -1 when no
    // description file is given and the product ships none.
    int Install(char const* name, char const* ppdPath, bool makeDefault);
    int InstallIPPrinter(char const* ipAddress, char const* port, char const* printerName, char const* queueName,
                         char const* manufacturer, char const* model, char const* ppdPath, bool makeDefault);
    int SetDefault(char const* name);
    int UnInstall(char const* name);
    int ReInstall(char const* name, char const* ppdPath, bool makeDefault);
    // The queue tool's add (enabled, the authenticated-submitter policy) and
    // delete of a queue by its CUPS name: run here, or by the setup helper
    // with the description file's text (read with this user's rights).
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
    int addQueueThroughHelper(std::string const& queue, char const* description, std::string const& uri,
                              std::string const& ppd);

    ZVPrinterCommandRunner m_runner;
    std::function<bool()> m_reachable;
    ZVSetupHelperRunner m_helper;
    std::function<bool()> m_mayAdminister;
    std::string m_lastError;
    std::string m_serverAddress;
    std::string m_uriScheme;
};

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
