/*
 * Adds, removes and selects CUPS print queues and checks what the printing system then reports of
 * them. Install and InstallIPPrinter build a device URI and a CUPS queue name and pass them to
 * AddQueue. AddQueue runs lpadmin itself when the process is root or in the lpadmin group, and
 * otherwise sends the request and the description file's text to the setup helper. A direct add
 * counts only once zvReportQueue reads back the same device and the authenticated policy. Every
 * runner writes its text into m_lastError, so that member holds the cause of the latest failure.
 * Initialize should come before the installs, because the scheme and server it stores feed every
 * URI and queue name.
 */
#include "ZVPrinterSetup.h"

#include "CFURL.h"
#include "ZVPathRoot.h"
#include "ZVSchedulerQuestions.h"
#include "ZVStringUtil.h"
#include "ZVUnixCommand.h"
#include "zvCException.h"
#include "zvCFRef.h"
#include "zvCFStringUtils.h"
#include "zvCFunctionTracer.h"
#include "zvPathUtils.h"

#include "ZVScopedFd.h"
#include "ZVSmallFile.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <exception>
#include <fstream>
#include <grp.h>
#include <mutex>
#include <netdb.h>
#include <set>
#include <strings.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// zvMakeCUPSPrinterName cuts names to this many bytes, counting any server prefix and any added
// leading "_".
constexpr std::size_t kMaxCUPSNameLength = 127;
// lpstat's line of one queue: its name, a device of at most 1024 bytes (the
// setup helper's limit) and the words of any of CUPS's languages.
constexpr int kQueueListingLimit = 2048;
// The UTF-8 bytes of the full-width colon; zvDeviceOfListing skips all of them, so the device
// starts right after the last byte.
constexpr std::string_view kFullWidthColon = "\xEF\xBC\x9A";

// lpstat -e's listing: a name of at most 127 bytes a line, for more
// destinations than a workstation has.
constexpr int kDestinationListingLimit = 64 * 1024;
// All the questions of one listing of the destinations that do not
// authenticate, asked while the main window is made.
constexpr std::chrono::milliseconds kUncheckedListingLimit{5000};

// Tried first when CUPS_SERVER is unset or empty; localhost on kCupsPort is the fallback.
constexpr char kCupsLocalSocket[] = "/run/cups/cups.sock";
// The group of Debian's cupsd.conf SystemGroup.
constexpr char kQueueAdminGroup[] = "lpadmin";
// Larger than any printer description a driver ships.
constexpr std::size_t kPPDLimit = 8 * 1024 * 1024;
// The port used when CUPS_SERVER names a host without one, or when it is unset.
constexpr char kCupsPort[] = "631";

// Connects and lets ZVScopedFd close the socket on return, so only the outcome of connect is kept.
bool connectsToSocketFile(std::string const& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // ">=" leaves room for the terminator, which the memcpy below copies (size + 1 bytes); a path
    // that does not fit counts as unreachable, not as truncated.
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ZVScopedFd const socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    return socket && ::connect(socket.get(), reinterpret_cast<sockaddr const*>(&address), sizeof address) == 0;
}

// A host on this computer's network answers at once, yes or no.
bool connectsToHost(std::string const& host, std::string const& port)
{
    // The zeroed hints leave the family open, so both IPv4 and IPv6 results are tried in the order
    // getaddrinfo returns them.
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0)
        return false;
    bool connected = false;
    // Stops at the first address that accepts the connection. freeaddrinfo runs after the loop
    // because getaddrinfo succeeded.
    for (addrinfo const* address = found; address != nullptr && !connected; address = address->ai_next) {
        ZVScopedFd const socket(::socket(address->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
        connected = socket && ::connect(socket.get(), address->ai_addr, address->ai_addrlen) == 0;
    }
    ::freeaddrinfo(found);
    return connected;
}

// The default runner: text gets the command's text whatever the result, so a caller sees the
// output of a failed run.
int runWithUnixCommand(std::vector<std::string> const& argv, bool outputExpected, std::string& text)
{
    ZVUnixCommand command;
    int const result = command.DoCommand(argv, outputExpected);
    text = command.GetText();
    return result;
}

bool isASCIILetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isEmpty(char const* text)
{
    return text == nullptr || *text == '\0';
}

// Keeps a null argument out of the "%s" of the trace lines in InstallIPPrinter.
char const* orNull(char const* text)
{
    return text != nullptr ? text : "NULL";
}

// text (system encoding, UTF-8 here) percent-escaped as UTF-8 with the
// extra characters escaped too.
bool escapeForURL(char const* text, CFStringRef alsoEscaped, std::string& out, zvCFunctionTracer& tracer)
{
    // Converts from the system encoding, then escapes as UTF-8 with the extra characters in
    // alsoEscaped. Each of the three failures traces and returns false.
    zvCFRef<CFStringRef> const string{zvCFAssume,
                                      CFStringCreateWithCString(nullptr, text, CFStringGetSystemEncoding())};
    if (!string) {
        tracer.Trace("acfsURIPart is NULL - exiting.", true);
        return false;
    }
    zvCFRef<CFStringRef> const escaped{
        zvCFAssume,
        CFURLCreateStringByAddingPercentEscapes(nullptr, string.get(), nullptr, alsoEscaped, kCFStringEncodingUTF8)};
    if (!escaped) {
        tracer.Trace("acfsURIPartEscaped is NULL - exiting.", true);
        return false;
    }
    if (!zvGetUTF8String(escaped.get(), out)) {
        tracer.Trace("zvGetUTF8String() failed - exiting.", true);
        return false;
    }
    return true;
}

// Throws with code -1. Only InstallIPPrinter calls this, inside its try block, which turns the
// code into its result.
void addURIPartOrThrow(std::string& uri, char const* part, char const* what)
{
    if (!zvAddEscapedURIPart(uri, part))
        throw zvCException(-1, (std::string("Can't add ") + what + " to Device URI.").c_str(), __FILE__, __LINE__);
}

// The "/" is added even for a null or empty part, so later parts keep their positions. A null
// queue name with manufacturer "X" gives ".../name//X/...".
void addOptionalURIPart(std::string& uri, char const* part, char const* what)
{
    uri += "/";
    if (!isEmpty(part))
        addURIPartOrThrow(uri, part, what);
}

void requireText(char const* text, char const* message)
{
    if (isEmpty(text))
        throw zvCException(-1, message, __FILE__, __LINE__);
}

// Whether a process whose program name is exactly name runs; the names
// looked for fit the kernel's 15-byte command name.
bool processRunning(char const* name)
{
    // Only numeric /proc entries are processes. A comm that cannot be read, for example because
    // the process just ended, fails getline and is skipped.
    DIR* const proc = opendir("/proc");
    if (proc == nullptr)
        return false;
    bool found = false;
    while (dirent const* entry = readdir(proc)) {
        if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0])))
            continue;
        std::ifstream comm(std::string("/proc/") + entry->d_name + "/comm");
        std::string command;
        if (std::getline(comm, command) && command == name) {
            found = true;
            break;
        }
    }
    closedir(proc);
    return found;
}

// Guards genericPath, which the static GetGenericPath shares with every instance and fills only
// once the file is found.
std::mutex genericPathLock;
std::string genericPath;

} // namespace

// CUPS_SERVER may name a socket path (leading "/") or host[:port]. "printhost:8631" splits into
// host and port. "::1" has more than one colon, so it stays whole as the host, on port 631.
bool zvPrintingSystemReachable()
{
    char const* const named = std::getenv("CUPS_SERVER");
    std::string const server = named != nullptr ? named : "";
    if (server.empty())
        return connectsToSocketFile(kCupsLocalSocket) || connectsToHost("localhost", kCupsPort);
    if (server.front() == '/')
        return connectsToSocketFile(server);
    std::size_t const colon = server.rfind(':');
    bool const hasPort = colon != std::string::npos && server.find(':') == colon;
    return connectsToHost(hasPort ? server.substr(0, colon) : server, hasPort ? server.substr(colon + 1) : kCupsPort);
}

bool zvMayAdministerPrintQueues()
{
    if (::geteuid() == 0)
        return true;
    group const* const admins = ::getgrnam(kQueueAdminGroup);
    if (admins == nullptr)
        return false;
    // The first getgroups call sizes the vector, and a negative count becomes 0. The second call's
    // count trims it, and -1 leaves it empty. The effective gid is tested separately because it
    // may not be in the supplementary list.
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
    int const count = ::getgroups(static_cast<int>(groups.size()), groups.data());
    groups.resize(static_cast<std::size_t>(std::max(count, 0)));
    return ::getegid() == admins->gr_gid || std::ranges::find(groups, admins->gr_gid) != groups.end();
}

// Fields stay empty unless lpstat exits 0 or cupsd names a policy; queueAsAsked treats an empty
// field as a mismatch.
ZVQueueReport zvReportQueue(std::string const& queue)
{
    ZVQueueReport report;
    char listing[kQueueListingLimit] = {};
    ZVUnixCommand lpstat;
    if (lpstat.DoCommand({kZVQueueStatusTool, "-v", queue}, true, listing, sizeof listing) == 0)
        report.device = zvDeviceOfListing(listing);
    ZVQueuePolicyAnswer const policy = zvAskQueueOpPolicyOnce(queue.c_str(), ZVDestinationKind::kPrinter, 0);
    if (policy.reply == ZVPolicyReply::kPolicy)
        report.opPolicy = policy.policy;
    return report;
}

// Splits on "\n", taking a last line that has no newline too. A line with "/", a space, a tab or
// "\r" is dropped, not trimmed. The set holds views into listing, so duplicates go: "a\nb/x\na\n"
// gives {"a"}.
std::vector<std::string> zvDestinationsOfListing(std::string_view listing)
{
    std::vector<std::string> names;
    std::set<std::string_view> seen;
    while (!listing.empty()) {
        // find gives npos on the last line, so min turns it into the line's length.
        std::size_t const end = std::min(listing.find('\n'), listing.size());
        std::string_view const line = listing.substr(0, end);
        listing.remove_prefix(std::min(end + 1, listing.size()));
        if (!line.empty() && line.find_first_of("/ \t\r") == std::string_view::npos && seen.insert(line).second)
            names.emplace_back(line);
    }
    return names;
}

// cupsd answers for a class under "/printers/" as for a queue.
std::optional<std::vector<ZVUncheckedDestination>> zvUncheckedDestinations()
{
    // A 64 KiB buffer for lpstat -e. Reachability is tested first and is the only way to tell an
    // empty listing from a stopped cupsd.
    std::vector<char> listing(kDestinationListingLimit);
    ZVUnixCommand lpstat;
    // lpstat lists nothing, and ends well, where cupsd is not running.
    if (!zvPrintingSystemReachable() ||
        lpstat.DoCommand({kZVQueueStatusTool, "-e"}, true, listing.data(), kDestinationListingLimit) != 0)
        return std::nullopt;
    // A single deadline covers all the questions. Each question gets the time left, rounded up by
    // ceil so a fraction of a millisecond is not passed as 0, and the remaining names are dropped
    // once it runs out.
    auto const deadline = std::chrono::steady_clock::now() + kUncheckedListingLimit;
    std::vector<ZVUncheckedDestination> unchecked;
    for (std::string const& name : zvDestinationsOfListing(listing.data())) {
        auto const left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        ZVQueuePolicyAnswer const answer = zvAskQueueOpPolicyOnce(name.c_str(), ZVDestinationKind::kPrinter, 0, left);
        // A destination with no reply, or with the authenticated policy, is left out.
        if (answer.reply == ZVPolicyReply::kPolicy && answer.policy != kZVAuthenticatedOpPolicy)
            unchecked.push_back({name, answer.policy});
    }
    return unchecked;
}

std::string zvAuthenticateCommand(std::string const& destination)
{
    return zvShellCommand({"lpadmin", "-p", destination, "-o", kZVAuthenticatedSubmitterOption});
}

// Trailing blanks are trimmed and the last non-blank line is returned: "notice\nerror: x\n" gives
// "error: x". Empty or all-blank output gives "".
std::string zvToolCause(std::string_view output)
{
    std::size_t const end = output.find_last_not_of(" \t\r\n");
    if (end == std::string_view::npos)
        return {};
    std::size_t const newline = output.rfind('\n', end);
    std::size_t const start = newline == std::string_view::npos ? 0 : newline + 1;
    return std::string(output.substr(start, end + 1 - start));
}

std::string zvDeviceOfListing(std::string_view listing)
{
    std::string_view const line = listing.substr(0, listing.find('\n'));
    std::size_t const space = line.rfind(' ');
    std::size_t const colon = line.rfind(kFullWidthColon);
    std::size_t start = space == std::string_view::npos ? 0 : space + 1;
    if (colon != std::string_view::npos && colon + kFullWidthColon.size() > start)
        start = colon + kFullWidthColon.size();
    return std::string(line.substr(start));
}

// Wires the real tool runner, queue reader, reachability test, setup helper and rights test.
ZVPrinterSetup::ZVPrinterSetup()
    : m_runner(runWithUnixCommand), m_reader(zvReportQueue), m_reachable(zvPrintingSystemReachable),
      m_helper(zvRunSetupHelper), m_mayAdminister(zvMayAdministerPrintQueues)
{
}

ZVPrinterSetup::ZVPrinterSetup(ZVPrinterCommandRunner runner, ZVQueueReader reader, std::function<bool()> reachable,
                               ZVSetupHelperRunner helper, std::function<bool()> mayAdminister)
    : m_runner(std::move(runner)), m_reader(std::move(reader)), m_reachable(std::move(reachable)),
      m_helper(std::move(helper)), m_mayAdminister(std::move(mayAdminister))
{
}

// Built on the first call with the default runners; C++ makes that first construction thread-safe.
ZVPrinterSetup* ZVPrinterSetup::Instance()
{
    static ZVPrinterSetup instance;
    return &instance;
}

// Null becomes empty. An empty server leaves queue names without a server prefix.
void ZVPrinterSetup::Initialize(char const* serverAddress, char const* uriScheme)
{
    m_serverAddress = serverAddress != nullptr ? serverAddress : "";
    m_uriScheme = uriScheme != nullptr ? uriScheme : "";
}

// A null, empty or "Generic" (any case) path means the shipped description. That may be empty when
// it is not installed, and callers report it as kZVPrinterSetupNoDescription.
std::string ZVPrinterSetup::descriptionOrGeneric(char const* ppdPath) const
{
    if (isEmpty(ppdPath) || strcasecmp(ppdPath, "Generic") == 0)
        return GetGenericPath();
    return ppdPath;
}

// Overwrites m_lastError with the run's text, on success too.
int ZVPrinterSetup::runTool(std::vector<std::string> const& argv, bool outputExpected)
{
    return m_runner(argv, outputExpected, m_lastError);
}

int ZVPrinterSetup::runHelper(std::vector<std::string> const& args, std::string const& input)
{
    return m_helper(args, input, m_lastError);
}

// Reads the description with this user's rights, following links, up to kPPDLimit, and passes its
// text as the helper's input. A null description goes to the helper as an empty argument.
int ZVPrinterSetup::addQueueThroughHelper(std::string const& queue, char const* description, std::string const& uri,
                                          std::string const& ppd)
{
    std::string text;
    if (zvReadSmallFile(ppd, kPPDLimit, ZVFileLinks::kFollow, text) != ZVSmallFileRead::kRead) {
        m_lastError = "Can't read the printer description file '" + ppd + "'.";
        return kZVPrinterSetupNoDescription;
    }
    return runHelper({"add-queue", queue, uri, description != nullptr ? description : ""}, text);
}

// lpadmin says on -P that drivers are deprecated, on success too: only its
// exit status and the queue it leaves tell whether it did the add.
int ZVPrinterSetup::addQueueHere(std::string const& queue, char const* description, std::string const& uri,
                                 std::string const& ppd)
{
    int const status = runTool({kZVQueueAdminTool, "-p", queue, "-D", description, "-E", "-v", uri, "-P", ppd, "-o",
                                kZVAuthenticatedSubmitterOption},
                               true);
    // -1 means the tool could not start; m_lastError keeps the runner's text unshortened.
    if (status == -1)
        return -1;
    if (status != 0) {
        // Only the last line of the output is kept as the cause.
        m_lastError = zvToolCause(m_lastError);
        return kZVSetupHelperFailed;
    }
    // Even after exit status 0, the queue is read back before the add counts.
    return queueAsAsked(queue, uri) ? 0 : kZVSetupHelperQueueNotAsAsked;
}

bool ZVPrinterSetup::queueAsAsked(std::string const& queue, std::string const& uri)
{
    // The device must match the URI exactly. On a mismatch, m_lastError records what was reported
    // and is traced.
    ZVQueueReport const report = m_reader(queue);
    if (report.device == uri && report.opPolicy == kZVAuthenticatedOpPolicy)
        return true;
    m_lastError = "The printing system reports the queue '" + queue + "' with the device '" + report.device +
                  "' and the operation policy '" + report.opPolicy + "' after the add.";
    zvCFunctionTracer tracer("ZVPrinterSetup::queueAsAsked", nullptr, zvCFunctionTracer::eZVRetNone);
    tracer.Trace(m_lastError.c_str(), true);
    return false;
}

// The rights are asked on every call, so a change of group takes effect on the next add.
int ZVPrinterSetup::AddQueue(std::string const& queue, char const* description, std::string const& uri,
                             std::string const& ppd)
{
    return m_mayAdminister() ? addQueueHere(queue, description, uri, ppd)
                             : addQueueThroughHelper(queue, description, uri, ppd);
}

// The helper gets no input for a delete; the direct lpadmin -x expects no output.
int ZVPrinterSetup::DeleteQueue(std::string const& queue)
{
    return m_mayAdminister() ? runTool({kZVQueueAdminTool, "-x", queue}, false)
                             : runHelper({"delete-queue", queue}, {});
}

// The tracer reads result through its pointer, so every return assigns it first. A default that
// fails replaces the add's 0 with the lpoptions status.
int ZVPrinterSetup::Install(char const* name, char const* ppdPath, bool makeDefault)
{
    int result = 0;
    zvCFunctionTracer tracer("ZVPrinterSetup::Install", &result, zvCFunctionTracer::eZVRetInt);
    if (isEmpty(name)) {
        tracer.Trace("pcName is null or empty.", true);
        return result = kZVPrinterSetupNoName;
    }
    std::string const ppd = descriptionOrGeneric(ppdPath);
    if (ppd.empty()) {
        m_lastError = "szPPDFilePath is NULL or empty.";
        tracer.Trace(m_lastError.c_str(), true);
        return result = kZVPrinterSetupNoDescription;
    }
    std::string uri;
    std::string const plain = m_uriScheme + "://" + m_serverAddress + "/" + name;
    if (!escapeForURL(plain.c_str(), CFSTR("()&"), uri, tracer)) {
        m_lastError = "Can't escape the device URI.";
        return result = -1;
    }
    result = AddQueue(zvMakeCUPSPrinterName(name, m_serverAddress), name, uri, ppd);
    if (result == 0 && makeDefault)
        result = SetDefault(name);
    return result;
}

int ZVPrinterSetup::InstallIPPrinter(char const* ipAddress, char const* port, char const* printerName,
                                     char const* queueName, char const* manufacturer, char const* model,
                                     char const* ppdPath, bool makeDefault)
{
    // m_lastError is cleared first, so a success leaves only the runners' text in it.
    int result = 0;
    zvCFunctionTracer tracer("ZVPrinterSetup::InstallIPPrinter", &result, zvCFunctionTracer::eZVRetInt);
    m_lastError.clear();
    tracer.TracePrintf("mServerAddress = '%s'.", m_serverAddress.c_str());
    tracer.TracePrintf("mURISchema = '%s'.", m_uriScheme.c_str());
    tracer.TracePrintf("szIPAddress = '%s'.", orNull(ipAddress));
    tracer.TracePrintf("szPort = '%s'.", orNull(port));
    tracer.TracePrintf("szPrinterName = '%s'.", orNull(printerName));
    tracer.TracePrintf("szQueueName = '%s'.", orNull(queueName));
    tracer.TracePrintf("szManufacturer = '%s'.", orNull(manufacturer));
    tracer.TracePrintf("szModel = '%s'.", orNull(model));
    tracer.TracePrintf("szPPDFilePath = '%s'.", orNull(ppdPath));
    try {
        // The description is resolved before the checks. Its absence throws
        // kZVPrinterSetupNoDescription, while a missing address or name throws -1.
        std::string const ppd = descriptionOrGeneric(ppdPath);
        requireText(ipAddress, "szIPAddress is NULL or empty.");
        requireText(printerName, "szPrinterName is NULL or empty.");
        if (ppd.empty())
            throw zvCException(kZVPrinterSetupNoDescription, "szPPDFilePath is NULL or empty.", __FILE__, __LINE__);
        std::string const queue = zvMakeCUPSPrinterName(printerName, m_serverAddress);
        tracer.TracePrintf("strCupsPrnName = '%s'.", queue.c_str());

        std::string uri = m_uriScheme + "://";
        addURIPartOrThrow(uri, ipAddress, "szIPAddress");
        uri += ":";
        uri += isEmpty(port) ? "0" : port;
        uri += "/";
        addURIPartOrThrow(uri, printerName, "szPrinterName");
        addOptionalURIPart(uri, queueName, "szQueueName");
        addOptionalURIPart(uri, manufacturer, "szManufacturer");
        addOptionalURIPart(uri, model, "szModel");
        uri += "/false";
        tracer.TracePrintf("strDeviceURI = '%s'.", uri.c_str());

        result = AddQueue(queue, printerName, uri, ppd);
        if (result == 0 && makeDefault)
            result = SetDefault(printerName);
    } catch (zvCException& e) {
        // The message carries its code, and the code becomes the result.
        m_lastError = e.zvGetErrorMessage() + " lErr=" + std::to_string(e.zvGetErrorCode());
        result = e.zvGetErrorCode();
        tracer.Trace(m_lastError.c_str(), true);
    } catch (std::exception const& e) {
        m_lastError = std::string("STL exception: ") + e.what();
        result = -1;
        tracer.Trace(m_lastError.c_str(), true);
    } catch (...) {
        m_lastError = "Unknown exception.";
        result = -1;
        tracer.Trace(m_lastError.c_str(), true);
    }
    return result;
}

// Maps the name as Install does; a null name becomes "", which gives "_" or "server_".
int ZVPrinterSetup::SetDefault(char const* name)
{
    return runTool({kZVQueueOptionsTool, "-d", zvMakeCUPSPrinterName(name != nullptr ? name : "", m_serverAddress)},
                   true);
}

int ZVPrinterSetup::UnInstall(char const* name)
{
    return DeleteQueue(zvMakeCUPSPrinterName(name != nullptr ? name : "", m_serverAddress));
}

// UnInstall's result is ignored, so a queue that is missing does not stop the install.
int ZVPrinterSetup::ReInstall(char const* name, char const* ppdPath, bool makeDefault)
{
    UnInstall(name);
    return Install(name, ppdPath, makeDefault);
}

// Only a found file is kept, so a missing one is looked up again on the next call. The pointer
// refers to the static string, which changes only while it is still empty.
char const* ZVPrinterSetup::GetGenericPath()
{
    std::lock_guard<std::mutex> const hold(genericPathLock);
    if (genericPath.empty()) {
        std::string const shipped = zvRootedPath(kZVGenericPPDPath);
        if (zvFileExists(shipped.c_str()) == 0)
            genericPath = shipped;
    }
    return genericPath.c_str();
}

// "/" is escaped as well, so a part cannot add path segments. An empty escaped result counts as a
// failure.
bool zvAddEscapedURIPart(std::string& uri, char const* part)
{
    if (part == nullptr)
        return false;
    if (*part == '\0')
        return true;
    zvCFunctionTracer tracer("zvAddEscapedURIPart", nullptr, zvCFunctionTracer::eZVRetNone);
    std::string escaped;
    if (!escapeForURL(part, CFSTR("()&/"), escaped, tracer))
        return false;
    if (escaped.empty()) {
        tracer.Trace("strURIPartEscapedUTF8 is empty - exiting.", true);
        return false;
    }
    uri += escaped;
    return true;
}

// Works per byte, so a multi-byte character becomes several "_": server "srv" and "Büro 1" give
// "srv_B__ro_1". "1st" without a server gives "_1st". Truncation comes last.
std::string zvMakeCUPSPrinterName(std::string const& name, std::string const& server)
{
    std::string text = server.empty() ? name : server + "." + name;
    for (char& c : text) {
        if (!isASCIILetter(c) && !(c >= '0' && c <= '9') && c != '_')
            c = '_';
    }
    if (text.empty() || (!isASCIILetter(text[0]) && text[0] != '_'))
        text.insert(text.begin(), '_');
    if (text.size() > kMaxCUPSNameLength)
        text.resize(kMaxCUPSNameLength);
    return text;
}

// Compared exactly against /proc's comm, which the kernel cuts to 15 bytes.
bool zvLocalVOKRunning()
{
    return processRunning("zvtebd") || processRunning("zvvokd");
}

bool zvSharedEngineRunning()
{
    return processRunning("zvshengd");
}
