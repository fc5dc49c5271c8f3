#pragma once
// The shared preferences file "/Library/Application Support/Zarvelin/
// ZarvelinOfficePrefs" (under the path root), read once when first used,
// and the list of printer-command job names. The routing daemon's files are
// ZVVOKConfigFiles', the product folder ZVProductFolder's. Every accessor
// holds one recursive process-wide lock, so any thread may call them.
#include "ZVInitPrefs.h"

#include <optional>
#include <set>
#include <string>

// TEB: the local routing daemon (127.0.0.1:2938) as traces and alerts name it; here, how it names this computer.
struct ZV_TEB_SYS_NAME_CFG
{
    int iSysNameMode = 3; // 1 interface address, 2 local host name, else DNS machine id
    std::string strIPAddrInterfaceName;
    bool bSkipLinkLocalIPAddr = true;
    std::string strDNSMachineID;
    bool bRegMachineIDWithDNSSvr = false;
};

class ZVZarvelinOfficePrefs
{
public:
    static void zvSetWriteable(bool writeable);
    static bool zvWritePrefsFile();
    static void zvReadPrefsFile();
    static int zvGetErrNo();
    // Whether key is believed only from a file that root alone may write
    // (ZVInitPrefs::IsTrusted): the keys that widen whom the backends
    // trust and the administrator's certificate fingerprints. Every key of
    // that kind is named here, so that a rewrite can leave them out.
    static bool zvIsRootOnlyKey(std::string const& key);
    // Reads the file again for a rewrite by root: unless root alone may
    // have written it, the root-only keys it gave are forgotten, so that
    // writing it back does not make them trusted. How many were forgotten.
    static std::size_t zvReadPrefsFileForRewrite();
    // The value stored under key, if any (stores nothing), and a plain
    // setter, for the keys the set-up utility edits by name.
    static std::optional<std::string> zvLookup(std::string const& key);
    static void zvSetString(std::string const& key, std::string const& value);

    // Which prompts the login controller gives a job ("Feature Selection",
    // a whole number of kZVFeature... bits; 14 by default: billing codes,
    // login and cost preview).
    static int zvGetFeatureSelection();
    static void zvSetFeatureSelection(int value);
    // The file name of the prompt's logo, fetched from the accounting
    // server into the logo folder ("Logo File Name"; "PrintoraLogo.png" by
    // default); a name that could leave that folder keeps the built-in logo.
    static std::string zvGetLogoFile();
    static void zvSetLogoFile(std::string const& value);
    // Whether both backends drop printer-command jobs, those whose title is
    // one of the control job names below ("IgnoreSuppliesLevelJob = true";
    // off by default).
    static bool zvGetIgnoreSuppliesLevelJob();
    static void zvSetIgnoreSuppliesLevelJob(bool value);
    // Whether the login controller keeps a user's login in the user's
    // keychain and offers it for the next job ("UseCachedLogin = true"; off
    // by default).
    static bool zvGetUseCachedLogin();
    static void zvSetUseCachedLogin(bool value);
    // Whether the login prompt asks for a password beside the user id
    // ("PromptForPasssword"; on by default, "false" leaves the field out).
    static bool zvGetPromptForPasssword();
    static void zvSetPromptForPasssword(bool value);
    // The label of the login prompt's user-id field, one line of text
    // ("UserIDLabelText"; empty by default: the label the accounting
    // server's prompt configuration gives).
    static std::string zvGetUserIDLabelText();
    static void zvSetUserIDLabelText(std::string const& value);
    static int zvGetProductId() { return 1; }
    // The currency of amounts from a server that names none: an ISO 4217
    // code ("Currency = EUR"); empty by default, and such amounts are then
    // plain numbers: neither the reader's language nor a guess decides it.
    static std::string zvGetCurrency();
    static void zvSetCurrency(std::string const& code);
    // Account names an administrator lists, separated by commas
    // ("LocalServiceAccounts = zvdaemon, zvrelay"); none by default. The
    // owners besides root whose loopback services the backends talk to, and
    // the CUPS users besides root whose job title may name the job's user
    // ("TitleUserSubmitters"). Both are empty unless the file is owned by
    // root and writable only by its owner (ZVInitPrefs::IsTrusted).
    static std::set<std::string> zvGetLocalServiceAccounts();
    static std::set<std::string> zvGetTitleUserSubmitters();
    // Whether both backends believe the job's user on a destination where
    // cupsd did not authenticate the submitter ("TrustUnauthenticatedQueues
    // = true"; off by default), for a computer with one user. Off unless
    // the file is root's alone (ZVInitPrefs::IsTrusted).
    static bool zvGetTrustUnauthenticatedQueues();
    // How long a backend waits for the user's answer to a job's prompts, in
    // seconds ("LoginAnswerTimeout"; 300 by default, at least 1): a prompt
    // left unanswered then holds its own job only, never the queue.
    static unsigned zvGetLoginAnswerTimeout();
    // How long a backend waits inside its job for a local service that does
    // not answer (the routing daemon, the shared-engine relay, the
    // scheduler), in seconds ("LocalServiceWaitLimit"; 86400 by default, at
    // least 1): past it the job is held for its user to release.
    static unsigned zvGetLocalServiceWaitLimit();
    // The SHA-256 fingerprint an administrator gave for the certificate of
    // an accounting server ("AccountingServerCertificate.<server> = <hex>",
    // colons allowed), as written; empty when there is none, or when the
    // file is not root's alone (ZVInitPrefs::IsTrusted). It wins over any
    // certificate pinned on first use.
    static std::string zvGetAccountingServerCertificate(std::string const& server);
    static void zvSetAccountingServerCertificate(std::string const& server, std::string const& fingerprint);

    // How many MiB of print data zvpmon may spool for an LPR job whose size
    // it cannot know beforehand ("LPRSpoolLimitMB"); 0, the default, leaves
    // the port monitor's own bound.
    static unsigned long zvGetLPRSpoolLimitMB();

    // How the routing daemon is told this computer's name ("TEBSysNameMode",
    // "IPAddrInterfaceName", "SkipLinkLocalIPAddr", "DNSMachineID",
    // "RegMachineIDWithDNSSvr"; the defaults are ZV_TEB_SYS_NAME_CFG's).
    // An empty DNS machine id is filled (not stored) with the host's
    // canonical name, as "hostname -f" prints it, or with the host name
    // where that does not resolve; that resolves names, so
    // a program running as root calls this only once it gave root up.
    static void zvGetTEBSysNameCfg(ZV_TEB_SYS_NAME_CFG& config);
    static void zvSetTEBSysNameCfg(ZV_TEB_SYS_NAME_CFG const& config);
    static void zvGetTEBSystemName(std::wstring& name);

    // The titles of printer-command jobs, one a line of the file at path;
    // fromFile false when it is missing or empty and the built-in names
    // stand instead.
    static void zvGetGetControlJobNames(char const* path, std::set<std::string>& names, bool& fromFile);
    static void zvGetGetControlJobNames(char const* path, std::set<std::wstring>& names, bool& fromFile);
};
