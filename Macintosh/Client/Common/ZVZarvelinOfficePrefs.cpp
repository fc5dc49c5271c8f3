#include "ZVZarvelinOfficePrefs.h"

#include "Authorization.h"
#include "ZVAtomicFile.h"
#include "ZVFdIO.h"
#include "ZVFolders.h"
#include "ZVPathRoot.h"
#include "ZVScopedFd.h"
#include "ZVSimpleLock.h"
#include "ZVSmallFile.h"
#include "ZVStringConv.h"
#include "ZVTextUtil.h"
#include "ZVTrace.h"
#include "ZVTraceFunction.h"
#include "zvCException.h"
#include "zvCFunctionTracer.h"
#include "zvMachineIdentity.h"
#include "zvNetUtils.h"
#include "zvPathUtils.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <exception>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr char kPrefsPath[] = "/Library/Application Support/Zarvelin/ZarvelinOfficePrefs";
constexpr char kProductFolder[] = "/Library/Application Support/Zarvelin";
constexpr char kAppSupportFolder[] = "/Library/Application Support/";
constexpr char kVOKFolder[] = "/Library/Application Support/Zarvelin/VOK/";
constexpr char kYALConfigName[] = "ZVVOKYAL.cfg";
constexpr char kSystemNameConfigName[] = "ZVVOKSYS.cfg";
constexpr std::size_t kYALReadLimit = 2048;

constexpr char kFeatureSelection[] = "Feature Selection";
constexpr char kLogoFileName[] = "Logo File Name";
constexpr char kSysNameMode[] = "TEBSysNameMode";
constexpr char kIPAddrInterfaceName[] = "IPAddrInterfaceName";
constexpr char kSkipLinkLocalIPAddr[] = "SkipLinkLocalIPAddr";
constexpr char kDNSMachineID[] = "DNSMachineID";
constexpr char kRegMachineIDWithDNSSvr[] = "RegMachineIDWithDNSSvr";
constexpr char kIgnoreSuppliesLevelJob[] = "IgnoreSuppliesLevelJob";
constexpr char kUseCachedLogin[] = "UseCachedLogin";
constexpr char kPromptForPasssword[] = "PromptForPasssword";
constexpr char kUserIDLabelText[] = "UserIDLabelText";
constexpr char kLocalServiceAccounts[] = "LocalServiceAccounts";
constexpr char kTitleUserSubmitters[] = "TitleUserSubmitters";
constexpr char kTrustUnauthenticatedQueues[] = "TrustUnauthenticatedQueues";
constexpr char kLoginAnswerTimeout[] = "LoginAnswerTimeout";
constexpr char kLocalServiceWaitLimit[] = "LocalServiceWaitLimit";
constexpr char kLPRSpoolLimitMB[] = "LPRSpoolLimitMB";
constexpr char kCurrency[] = "Currency";
constexpr char kAccountingServerCertificate[] = "AccountingServerCertificate.";

struct GlobalPrefs
{
    ZVSimpleLockHandle lock;
    ZVInitPrefs prefs{zvRootedPath(kPrefsPath)};
    AuthorizationRef authorization = nullptr;
    bool untrustedListTraced = false;
    std::string folderTool;
    std::vector<std::string> folderToolArguments;
};

GlobalPrefs& global()
{
    static GlobalPrefs instance;
    return instance;
}

// Runs fn on the global state under the lock.
template <typename Fn>
auto withGlobal(Fn&& fn)
{
    GlobalPrefs& g = global();
    ZVSimpleLock guard(g.lock);
    return fn(g);
}

// Runs fn on the global preferences under the lock.
template <typename Fn>
auto locked(Fn&& fn)
{
    return withGlobal([&](GlobalPrefs& g) { return fn(g.prefs); });
}

struct AddrInfoFree
{
    void operator()(addrinfo* info) const { ::freeaddrinfo(info); }
};

// What "hostname -f" prints (the canonical name of the host name), found
// in this process: no program runs for it, whoever calls. Where the name
// does not resolve (no line for it in the hosts file, no name service) it
// is the host name itself, which still tells this workstation from others;
// empty only when the system has no host name.
std::string hostnameFQDN()
{
    char host[HOST_NAME_MAX + 1] = {};
    if (::gethostname(host, sizeof host - 1) != 0)
        return {};
    addrinfo hints = {};
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host, nullptr, &hints, &found) != 0)
        return host;
    std::unique_ptr<addrinfo, AddrInfoFree> const owner(found);
    return found != nullptr && found->ai_canonname != nullptr && *found->ai_canonname != '\0' ? found->ai_canonname
                                                                                              : host;
}

std::set<std::string> nameList(std::string const& text)
{
    std::vector<std::wstring> pieces;
    zvSplit(pieces, A2Wstring(text), L",");
    std::set<std::string> names;
    for (std::wstring const& piece : pieces) {
        std::string name = W2Astring(piece);
        ZVInitPrefs::TrimString(name);
        if (!name.empty())
            names.insert(name);
    }
    return names;
}

void traceUntrustedList(char const* key)
{
    ZVTrace record(true);
    record << eZVSeverityError;
    if (record.isTracing())
        record << L"ZVZarvelinOfficePrefs: '" << A2Wstring(zvRootedPath(kPrefsPath)) << L"' sets " << A2Wstring(key)
               << L" but is not owned by root and writable only by its owner; no account is trusted from it.";
    record.log();
}

// A list that widens whom the backends trust is believed only from a file
// that nobody but root could have written; otherwise it is empty, and the
// first refusal after each read is traced.
std::set<std::string> trustedNameList(char const* key)
{
    std::string const text = withGlobal([&](GlobalPrefs& g) {
        std::string value = g.prefs.GetString(key, "");
        if (g.prefs.IsTrusted() || nameList(value).empty())
            return value;
        if (!g.untrustedListTraced)
            traceUntrustedList(key);
        g.untrustedListTraced = true;
        return std::string();
    });
    return nameList(text);
}

bool makeConfigFolders(zvCFunctionTracer& tracer)
{
    int error = 0;
    std::string const appSupport = zvRootedPath(kAppSupportFolder);
    std::string const vok = zvRootedPath(kVOKFolder);
    if (!zvCreatePath_Mac(appSupport.c_str(), 0775, 002, &error)) {
        tracer.TracePrintf("Can't create path '%s' errno = %d.", appSupport.c_str(), error);
        return false;
    }
    if (!zvCreatePath_Mac(vok.c_str(), 0775, 0, &error)) {
        tracer.TracePrintf("Can't create path '%s' errno = %d.", vok.c_str(), error);
        return false;
    }
    return true;
}

bool saveConfigText(zvCFunctionTracer& tracer, char const* fileName, char const* pathLabel, std::string_view text)
{
    if (!makeConfigFolders(tracer))
        return false;
    std::string const path = zvRootedPath(kVOKFolder) + fileName;
    if (!zvWriteFileAtomically(path, text, 0664)) {
        tracer.TracePrintf("Can't write config file. %s = '%s' errno = %d.", pathLabel, path.c_str(), errno);
        return false;
    }
    return true;
}

bool productFolderExists()
{
    return zvFileExists(zvRootedPath(kProductFolder).c_str()) == 0;
}

// The tool's arguments: its own when a program named it, else mkdir's.
std::vector<std::string> folderToolCommand(GlobalPrefs const& g)
{
    if (!g.folderTool.empty()) {
        std::vector<std::string> command{g.folderTool};
        command.insert(command.end(), g.folderToolArguments.begin(), g.folderToolArguments.end());
        return command;
    }
    return {"/bin/mkdir", "-m", "u=rwx,g=rwx,o=rx,-t", zvRootedPath(kProductFolder)};
}

OSStatus runMkdirWithRights(GlobalPrefs& g)
{
    if (g.authorization == nullptr) {
        OSStatus const status = AuthorizationCreate(nullptr, nullptr, kAuthorizationFlagDefaults, &g.authorization);
        if (status != errAuthorizationSuccess)
            throw zvCException(status, "AuthorizationCreate() failed.", __FILE__, __LINE__);
        if (g.authorization == nullptr)
            throw zvCException(-1, "m_refAuthorization is NULL.", __FILE__, __LINE__);
    }
    std::vector<std::string> command = folderToolCommand(g);
    std::vector<char*> arguments;
    for (auto it = command.begin() + 1; it != command.end(); ++it)
        arguments.push_back(it->data());
    arguments.push_back(nullptr);
    return AuthorizationExecuteWithPrivileges(g.authorization, command[0].c_str(), kAuthorizationFlagDefaults,
                                              arguments.data(), nullptr);
}

void waitForProductFolder()
{
    for (int attempt = 0; attempt < 10; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (productFolderExists())
            return;
    }
    zvCException timeout(-120, "Timed out waiting for '%1' directory creation.", __FILE__, __LINE__);
    timeout.zvAddMsg(zvRootedPath(kProductFolder));
    throw timeout;
}

} // namespace

void ZVZarvelinOfficePrefs::zvSetWriteable(bool writeable)
{
    locked([&](ZVInitPrefs& p) { p.SetWriteable(writeable); });
}

bool ZVZarvelinOfficePrefs::zvWritePrefsFile()
{
    return locked([](ZVInitPrefs& p) { return p.WritePrefsFile(); });
}

void ZVZarvelinOfficePrefs::zvReadPrefsFile()
{
    withGlobal([](GlobalPrefs& g) {
        g.prefs.ReadPrefsFile();
        g.untrustedListTraced = false;
    });
}

int ZVZarvelinOfficePrefs::zvGetErrNo()
{
    return locked([](ZVInitPrefs& p) { return p.GetErrNo(); });
}

bool ZVZarvelinOfficePrefs::zvIsRootOnlyKey(std::string const& key)
{
    return key == kLocalServiceAccounts || key == kTitleUserSubmitters || key == kTrustUnauthenticatedQueues ||
           key.starts_with(kAccountingServerCertificate);
}

std::size_t ZVZarvelinOfficePrefs::zvReadPrefsFileForRewrite()
{
    zvReadPrefsFile();
    return locked([](ZVInitPrefs& p) { return p.IsTrusted() ? 0 : p.EraseKeys(&zvIsRootOnlyKey); });
}

std::optional<std::string> ZVZarvelinOfficePrefs::zvLookup(std::string const& key)
{
    return locked([&](ZVInitPrefs& p) { return p.Lookup(key); });
}

void ZVZarvelinOfficePrefs::zvSetString(std::string const& key, std::string const& value)
{
    locked([&](ZVInitPrefs& p) { p.SetString(key, value); });
}

int ZVZarvelinOfficePrefs::zvGetFeatureSelection()
{
    return locked([](ZVInitPrefs& p) { return p.GetInteger(kFeatureSelection, 14); });
}

void ZVZarvelinOfficePrefs::zvSetFeatureSelection(int value)
{
    locked([&](ZVInitPrefs& p) { p.SetInteger(kFeatureSelection, value); });
}

std::string ZVZarvelinOfficePrefs::zvGetLogoFile()
{
    return locked([](ZVInitPrefs& p) { return p.GetString(kLogoFileName, "PrintoraLogo.png"); });
}

void ZVZarvelinOfficePrefs::zvSetLogoFile(std::string const& value)
{
    locked([&](ZVInitPrefs& p) { p.SetString(kLogoFileName, value); });
}

bool ZVZarvelinOfficePrefs::zvGetIgnoreSuppliesLevelJob()
{
    return locked([](ZVInitPrefs& p) { return p.GetBool(kIgnoreSuppliesLevelJob, false); });
}

void ZVZarvelinOfficePrefs::zvSetIgnoreSuppliesLevelJob(bool value)
{
    locked([&](ZVInitPrefs& p) { p.SetBool(kIgnoreSuppliesLevelJob, value); });
}

bool ZVZarvelinOfficePrefs::zvGetUseCachedLogin()
{
    return locked([](ZVInitPrefs& p) { return p.GetBool(kUseCachedLogin, false); });
}

void ZVZarvelinOfficePrefs::zvSetUseCachedLogin(bool value)
{
    locked([&](ZVInitPrefs& p) { p.SetBool(kUseCachedLogin, value); });
}

bool ZVZarvelinOfficePrefs::zvGetPromptForPasssword()
{
    return locked([](ZVInitPrefs& p) { return p.GetBool(kPromptForPasssword, true); });
}

void ZVZarvelinOfficePrefs::zvSetPromptForPasssword(bool value)
{
    locked([&](ZVInitPrefs& p) { p.SetBool(kPromptForPasssword, value); });
}

std::string ZVZarvelinOfficePrefs::zvGetUserIDLabelText()
{
    return locked([](ZVInitPrefs& p) { return p.GetString(kUserIDLabelText, ""); });
}

void ZVZarvelinOfficePrefs::zvSetUserIDLabelText(std::string const& value)
{
    locked([&](ZVInitPrefs& p) { p.SetString(kUserIDLabelText, value); });
}

std::string ZVZarvelinOfficePrefs::zvGetCurrency()
{
    return locked([](ZVInitPrefs& p) { return p.GetString(kCurrency, ""); });
}

void ZVZarvelinOfficePrefs::zvSetCurrency(std::string const& code)
{
    locked([&](ZVInitPrefs& p) { p.SetString(kCurrency, code); });
}

std::set<std::string> ZVZarvelinOfficePrefs::zvGetLocalServiceAccounts()
{
    return trustedNameList(kLocalServiceAccounts);
}

std::set<std::string> ZVZarvelinOfficePrefs::zvGetTitleUserSubmitters()
{
    return trustedNameList(kTitleUserSubmitters);
}

// Like the lists, believed only from a file nobody but root could have
// written, and the first refusal after each read is traced.
bool ZVZarvelinOfficePrefs::zvGetTrustUnauthenticatedQueues()
{
    return withGlobal([](GlobalPrefs& g) {
        bool const set = g.prefs.Lookup(kTrustUnauthenticatedQueues) == "true";
        if (!set || g.prefs.IsTrusted())
            return set;
        if (!g.untrustedListTraced)
            traceUntrustedList(kTrustUnauthenticatedQueues);
        g.untrustedListTraced = true;
        return false;
    });
}

unsigned ZVZarvelinOfficePrefs::zvGetLoginAnswerTimeout()
{
    int const seconds = locked([](ZVInitPrefs& p) { return p.GetInteger(kLoginAnswerTimeout, 300); });
    return static_cast<unsigned>(std::max(seconds, 1));
}

unsigned ZVZarvelinOfficePrefs::zvGetLocalServiceWaitLimit()
{
    int const seconds = locked([](ZVInitPrefs& p) { return p.GetInteger(kLocalServiceWaitLimit, 86400); });
    return static_cast<unsigned>(std::max(seconds, 1));
}

std::string ZVZarvelinOfficePrefs::zvGetAccountingServerCertificate(std::string const& server)
{
    return locked([&](ZVInitPrefs& p) {
        return p.IsTrusted() ? p.Lookup(kAccountingServerCertificate + server).value_or("") : std::string();
    });
}

void ZVZarvelinOfficePrefs::zvSetAccountingServerCertificate(std::string const& server, std::string const& fingerprint)
{
    locked([&](ZVInitPrefs& p) { p.SetString(kAccountingServerCertificate + server, fingerprint); });
}

unsigned long ZVZarvelinOfficePrefs::zvGetLPRSpoolLimitMB()
{
    return locked([](ZVInitPrefs& p) { return p.GetULong(kLPRSpoolLimitMB, 0); });
}

void ZVZarvelinOfficePrefs::zvGetTEBSysNameCfg(ZV_TEB_SYS_NAME_CFG& config)
{
    locked([&](ZVInitPrefs& p) {
        config.iSysNameMode = p.GetInteger(kSysNameMode, 3);
        config.strIPAddrInterfaceName = p.GetString(kIPAddrInterfaceName, "");
        config.bSkipLinkLocalIPAddr = p.GetBool(kSkipLinkLocalIPAddr, true);
        config.strDNSMachineID = p.GetString(kDNSMachineID, "");
        config.bRegMachineIDWithDNSSvr = p.GetBool(kRegMachineIDWithDNSSvr, false);
        if (config.strDNSMachineID.empty())
            config.strDNSMachineID = hostnameFQDN();
    });
}

void ZVZarvelinOfficePrefs::zvSetTEBSysNameCfg(ZV_TEB_SYS_NAME_CFG const& config)
{
    locked([&](ZVInitPrefs& p) {
        p.SetInteger(kSysNameMode, config.iSysNameMode);
        p.SetString(kIPAddrInterfaceName, config.strIPAddrInterfaceName);
        p.SetBool(kSkipLinkLocalIPAddr, config.bSkipLinkLocalIPAddr);
        p.SetString(kDNSMachineID, config.strDNSMachineID);
        p.SetBool(kRegMachineIDWithDNSSvr, config.bRegMachineIDWithDNSSvr);
    });
}

void ZVZarvelinOfficePrefs::zvGetTEBSystemName(std::wstring& name)
{
    ZVTraceFunction tracer(L"ZVZarvelinOfficePrefs::zvGetTEBSystemName(wstr)", eFuncRetVoid, nullptr, true);
    ZV_TEB_SYS_NAME_CFG config;
    zvGetTEBSysNameCfg(config);
    tracer << eZVSeverityTrace;
    if (tracer.isTracing())
        tracer << L"stTEBSysNameCfg.iSysNameMode = " << config.iSysNameMode;
    tracer.log();
    switch (config.iSysNameMode) {
    case 1:
        zvGetLocalIPAddress(name, config.strIPAddrInterfaceName, config.bSkipLinkLocalIPAddr, AF_INET, nullptr);
        break;
    case 2:
        zvGetComputerBonjourName(name);
        break;
    default:
        name = A2Wstring(config.strDNSMachineID);
        break;
    }
}

void ZVZarvelinOfficePrefs::zvGetGetControlJobNames(char const* path, std::set<std::string>& names, bool& fromFile)
{
    ZVInitPrefs::GetControlJobNames(path, names, fromFile);
}

void ZVZarvelinOfficePrefs::zvGetGetControlJobNames(char const* path, std::set<std::wstring>& names, bool& fromFile)
{
    ZVInitPrefs::GetControlJobNames(path, names, fromFile);
}

bool ZVZarvelinOfficePrefs::zvLoadYALServer(std::string& server)
{
    bool result = false;
    zvCFunctionTracer tracer("ZVZarvelinOfficePrefs::zvLoadYALServer", &result, zvCFunctionTracer::eZVRetBool);
    std::string const path = zvRootedPath(kVOKFolder) + kYALConfigName;
    ZVScopedFd file;
    if (zvOpenSmallFile(path, kZVSmallFileLimit, ZVFileLinks::kFollow, file) != ZVSmallFileRead::kRead) {
        tracer.TracePrintf("Can't open config file. kszZVVOKYALcfgPath = '%s'.", path.c_str());
        return result;
    }
    char buffer[kYALReadLimit];
    std::size_t const count = zvReadAll(file.get(), buffer, sizeof buffer).count;
    tracer.TracePrintf("sitNumRead = %zu.", count);
    server.assign(buffer, count);
    tracer.TracePrintf("strYALServer = '%s'.", server.c_str());
    result = true;
    return result;
}

bool ZVZarvelinOfficePrefs::zvSaveYALServer(char const* server)
{
    bool result = false;
    zvCFunctionTracer tracer("ZVZarvelinOfficePrefs::zvSaveYALServer", &result, zvCFunctionTracer::eZVRetBool);
    if (server == nullptr) {
        tracer.Trace("szYALAddr == NULL - exiting.", true);
        return result;
    }
    tracer.TracePrintf("strYALServer = '%s'.", server);
    result = saveConfigText(tracer, kYALConfigName, "kszZVVOKYALcfgPath", server);
    return result;
}

bool ZVZarvelinOfficePrefs::zvSaveTEBSystemName(char const* name)
{
    bool result = false;
    zvCFunctionTracer tracer("ZVZarvelinOfficePrefs::zvSaveTEBSystemName", &result, zvCFunctionTracer::eZVRetBool);
    if (name == nullptr) {
        tracer.Trace("szTEBSystemName == NULL - exiting.", true);
        return result;
    }
    tracer.TracePrintf("strTEBSystemName = '%s'.", name);
    result = saveConfigText(tracer, kSystemNameConfigName, "kszZVVOKSYScfgPath", name);
    return result;
}

OSStatus ZVZarvelinOfficePrefs::zvAssertZarvelinDir(std::string& errorText)
{
    OSStatus status = 0;
    zvCFunctionTracer tracer("ZVZarvelinOfficePrefs::zvAssertZarvelinDir", &status, zvCFunctionTracer::eZVRetOSStatus);
    try {
        if (productFolderExists())
            return status;
        status = withGlobal([](GlobalPrefs& g) { return runMkdirWithRights(g); });
        if (status == errAuthorizationCanceled) {
            tracer.Trace("The authorization was cancelled by the user.", true);
            return status;
        }
        if (status != errAuthorizationSuccess)
            throw zvCException(status, "AuthorizationExecuteWithPrivileges() failed.", __FILE__, __LINE__);
        waitForProductFolder();
    } catch (zvCException& e) {
        status = e.zvGetErrorCode();
        tracer.Trace(e, "");
        errorText = e.zvGetErrorMessage() + " errno=0";
    } catch (std::exception const& e) {
        status = -2;
        errorText = std::string("STL exception: ") + e.what();
        tracer.Trace(errorText.c_str(), true);
    } catch (...) {
        status = -1;
        errorText = "Unknown exception.";
        tracer.Trace(errorText.c_str(), true);
    }
    return status;
}

std::string ZVZarvelinOfficePrefs::zvProductFolder()
{
    return zvRootedPath(kProductFolder);
}

bool ZVZarvelinOfficePrefs::zvMakeProductFolder()
{
    std::string const folder = zvProductFolder();
    if (zvIsFolder(folder))
        return true;
    std::string const parent = folder.substr(0, folder.rfind('/'));
    return zvMakeFolders(parent, 0755) && (zvMakeFolder(folder, 0775) || zvIsFolder(folder));
}

void ZVZarvelinOfficePrefs::zvSetProductFolderTool(std::string const& toolPath,
                                                   std::vector<std::string> const& arguments)
{
    withGlobal([&](GlobalPrefs& g) {
        g.folderTool = toolPath;
        g.folderToolArguments = arguments;
    });
}

void ZVZarvelinOfficePrefs::zvTerminate()
{
    withGlobal([](GlobalPrefs& g) {
        if (g.authorization != nullptr)
            AuthorizationFree(g.authorization, kAuthorizationFlagDestroyRights);
        g.authorization = nullptr;
    });
}
