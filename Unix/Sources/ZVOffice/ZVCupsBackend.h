#pragma once
// The capture backend "zvpmon". CUPS starts it once for every job of a
// queue whose device URI has the scheme "zvpmon" (argv[0] the device URI,
// then job-id, user, title, copies, options and an optional print file),
// and once without arguments to list it. Single-threaded, one job per
// process. Status lines and the discovery line go through the reporter;
// Run's result is 0 or -1 (exit status 0 or 255).
#include "CFString.h"
#include "ZVConsoleApp.h"
#include "ZVCupsReporter.h"

#include <string>
#include <string_view>

class ZVTrace;

class ZVCupsBackend : public virtual ZVConsoleApp
{
public:
    explicit ZVCupsBackend(ZVCupsReporter const& reporter = ZVCupsReporter());

    // Without arguments: the discovery line, 0. Otherwise the signal
    // handlers, then the printer-command filter (0 for a job it drops),
    // then the job.
    long Run() override;
    bool InitInstance() override;
    // Leaves tracing on: main's trace terminator shuts it down.
    long ExitInstance() override;
    // argc 1: discovery. argc 6 or 7: the device URI (false when it does not
    // parse; no usage line then), job id, user, title with its rules,
    // options and print file; false with an error line when the user name
    // (after the title rules) holds U+FFFD, the mark of bytes that are not
    // UTF-8. Any other count: the usage line, false.
    bool CheckCommandLineArgs(int argc, char** argv) override;
    void PrintUsage() override;

    // "zvpmon://address:port/printer/queue/manufacturer/model/holdPortOpen":
    // the first nine characters are skipped unread; address, printer, queue,
    // manufacturer and model are percent-decoded, port and holdPortOpen
    // taken as they are. Any part may be empty. false when a separator is
    // missing or a part does not decode; the fields parsed so far stay set.
    bool zvGetMacPrinterInfo(char const* deviceURI);
    // A title "@user:name rest" names the job's user: user = name, title =
    // rest ("@user:name" alone: empty title; "@user: rest": the title keeps
    // " rest" and the user stays).
    void ProcessDocumentTitle();
    // The value of the option com.apple.print.JobInfo.PMApplicationName
    // (single quotes kept); application receives a new CFString that the
    // caller releases, or stays untouched when there is no such option.
    void zvParseAppleJobAttributes(CFStringRef& application);

protected:
    // Fields in the order the job flow knows them.
    unsigned long m_ulSpoolerJobId = 0;
    std::wstring m_wstrUserName;
    std::wstring m_wsPrinterName;
    std::wstring m_wstrDocumentTitle;
    std::wstring m_wstrPrintFile;
    char const* m_pszJobOptions = nullptr; // borrowed from argv
    std::wstring m_wstrPrinterIPAddres;
    std::wstring m_wstrPrinterPort;
    std::wstring m_wstrQueueName;
    std::wstring m_wstrPrinterManufacturer;
    std::wstring m_wstrPrinterModel;
    std::wstring m_wstrHoldPortOpen;
    bool m_bDiscovery = false;

private:
    void TakeJobArguments(int argc, char** argv);
    void StripSambaPrefix();
    bool TakeAddressAndPort(ZVTrace& tracer, std::string_view rest, std::size_t& slash);
    bool TakeDecodedParts(ZVTrace& tracer, std::string_view rest, std::size_t& slash);
    void TraceDeviceFields(ZVTrace& tracer) const;
    std::wstring FieldForTrace(std::wstring const& field, std::size_t fromPort) const;
    bool IsPrinterCommandJob() const;
    long RunJob();
    long EndWithFailure();

    ZVCupsReporter m_reporter;
    // The fields from the port on that hold bytes of a device URI password.
    std::size_t m_uriPasswordFields = 0;
};

// The workstation name the backend gives the local routing daemon: the
// system name of the preferences. An empty one leaves name unchanged.
void LookupLocalHostname(std::wstring& name);
