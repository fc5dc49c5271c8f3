/*
 * Wraps one process-wide ZVInitPrefs, made on first use from the rooted preferences path, behind
 * static getters and setters that each hold a shared lock for the whole call, and return the
 * stored value or a fixed default. Keys that widen whom the backends trust (two account lists,
 * unauthenticated queues, accounting-server certificates) are believed only when the preferences
 * report the file trusted, and zvReadPrefsFileForRewrite erases them from a file that is not. The
 * workstation's system name comes from a stored mode: an interface address, the Bonjour name, or a
 * DNS machine ID that defaults to the host's canonical name.
 */
#include "ZVZarvelinOfficePrefs.h"

#include "ZVPathRoot.h"
#include "ZVSimpleLock.h"
#include "ZVStringConv.h"
#include "ZVTextUtil.h"
#include "ZVTrace.h"
#include "ZVTraceFunction.h"
#include "zvMachineIdentity.h"
#include "zvNetUtils.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr char kPrefsPath[] = "/Library/Application Support/Zarvelin/ZarvelinOfficePrefs";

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
// A prefix: the server name follows the dot, so "printhost" is stored under
// "AccountingServerCertificate.printhost".
constexpr char kAccountingServerCertificate[] = "AccountingServerCertificate.";

// One lock guards both the preferences and the refusal-trace flag.
struct GlobalPrefs
{
    ZVSimpleLockHandle lock;
    ZVInitPrefs prefs{zvRootedPath(kPrefsPath)};
    bool untrustedListTraced = false;
};

GlobalPrefs& global()
{
    // A function-local static is built once, on the first call, and C++ makes that initialisation
    // thread-safe.
    static GlobalPrefs instance;
    return instance;
}

// Runs fn on the global state under the lock.
template <typename Fn>
auto withGlobal(Fn&& fn)
{
    GlobalPrefs& g = global();
    ZVSimpleLock guard(g.lock);
    // The lock is held for the whole of fn, so each call sees and leaves the preferences in one
    // piece.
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
    // Frees the address list on every return path of hostnameFQDN.
    void operator()(addrinfo* info) const { ::freeaddrinfo(info); }
};

// What "hostname -f" prints (the canonical name of the host name), found
// in this process: no program runs for it, whoever calls. Where the name
// does not resolve (no line for it in the hosts file, no name service) it
// is the host name itself, which still tells this workstation from others;
// empty only when the system has no host name.
std::string hostnameFQDN()
{
    // The zeroed buffer and the length one short keep the name NUL-terminated even when
    // gethostname truncates it.
    char host[HOST_NAME_MAX + 1] = {};
    if (::gethostname(host, sizeof host - 1) != 0)
        return {};
    addrinfo hints = {};
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host, nullptr, &hints, &found) != 0)
        return host;
    std::unique_ptr<addrinfo, AddrInfoFree> const owner(found);
    // Only the first entry's canonical name counts; a missing or empty one falls back to the plain
    // host name.
    return found != nullptr && found->ai_canonname != nullptr && *found->ai_canonname != '\0' ? found->ai_canonname
                                                                                              : host;
}

// Splits on commas, trims each piece with TrimString and drops empty ones; the set merges
// duplicates, so "alice, ,bob,alice" gives {alice, bob}.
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
    // The message is built only when tracing is on, but the record is logged either way.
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
    // The value and the trust check come from one hold of the lock, so a concurrent re-read cannot
    // slip between them.
    std::string const text = withGlobal([&](GlobalPrefs& g) {
        std::string value = g.prefs.GetString(key, "");
        // An empty or blank list widens nothing and is passed through without any trust check.
        if (g.prefs.IsTrusted() || nameList(value).empty())
            return value;
        if (!g.untrustedListTraced)
            traceUntrustedList(key);
        // The flag is shared by every guarded key, so only the first refusal after a read is
        // traced, whichever key it was for.
        g.untrustedListTraced = true;
        return std::string();
    });
    return nameList(text);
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
        // Clearing the flag lets the first refusal after this read be traced again.
        g.untrustedListTraced = false;
    });
}

int ZVZarvelinOfficePrefs::zvGetErrNo()
{
    return locked([](ZVInitPrefs& p) { return p.GetErrNo(); });
}

bool ZVZarvelinOfficePrefs::zvIsRootOnlyKey(std::string const& key)
{
    // The certificate keys match by prefix, one per server; these are the keys
    // zvReadPrefsFileForRewrite removes from a file that is not trusted.
    return key == kLocalServiceAccounts || key == kTitleUserSubmitters || key == kTrustUnauthenticatedQueues ||
           key.starts_with(kAccountingServerCertificate);
}

std::size_t ZVZarvelinOfficePrefs::zvReadPrefsFileForRewrite()
{
    zvReadPrefsFile();
    // Read and erase take the lock in turn; the result is how many keys were erased, 0 for a
    // trusted file.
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
    // 14 when the preferences have no value for the key.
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
        // Only the exact text "true" counts; an absent key, "TRUE" or "1" reads as false.
        bool const set = g.prefs.Lookup(kTrustUnauthenticatedQueues) == "true";
        // A false answer widens nothing, so it needs no trust.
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
    // Clamped to at least one second: 0 or -5 both give 1.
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
        // Empty when the file is not trusted or the server has no stored fingerprint.
        return p.IsTrusted() ? p.Lookup(kAccountingServerCertificate + server).value_or("") : std::string();
    });
}

void ZVZarvelinOfficePrefs::zvSetAccountingServerCertificate(std::string const& server, std::string const& fingerprint)
{
    // Stored without a trust check; it is read back only from a trusted file.
    locked([&](ZVInitPrefs& p) { p.SetString(kAccountingServerCertificate + server, fingerprint); });
}

unsigned long ZVZarvelinOfficePrefs::zvGetLPRSpoolLimitMB()
{
    return locked([](ZVInitPrefs& p) { return p.GetULong(kLPRSpoolLimitMB, 0); });
}

void ZVZarvelinOfficePrefs::zvGetTEBSysNameCfg(ZV_TEB_SYS_NAME_CFG& config)
{
    locked([&](ZVInitPrefs& p) {
        // Mode 3 by default, which zvGetTEBSystemName handles in its default branch.
        config.iSysNameMode = p.GetInteger(kSysNameMode, 3);
        config.strIPAddrInterfaceName = p.GetString(kIPAddrInterfaceName, "");
        config.bSkipLinkLocalIPAddr = p.GetBool(kSkipLinkLocalIPAddr, true);
        config.strDNSMachineID = p.GetString(kDNSMachineID, "");
        config.bRegMachineIDWithDNSSvr = p.GetBool(kRegMachineIDWithDNSSvr, false);
        // An empty machine ID is filled in from the host name for the caller only; nothing is
        // written back to the preferences.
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
    // Mode 1 takes the interface's IPv4 address, mode 2 the Bonjour name, and any other mode the
    // DNS machine ID.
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

// Both overloads forward to ZVInitPrefs with the caller's path, without taking the global lock.
void ZVZarvelinOfficePrefs::zvGetGetControlJobNames(char const* path, std::set<std::string>& names, bool& fromFile)
{
    ZVInitPrefs::GetControlJobNames(path, names, fromFile);
}

void ZVZarvelinOfficePrefs::zvGetGetControlJobNames(char const* path, std::set<std::wstring>& names, bool& fromFile)
{
    ZVInitPrefs::GetControlJobNames(path, names, fromFile);
}
