#include "ZVSetupSteps.h"

#include "ZVAtomicFile.h"
#include "ZVPipe_PeerCheck.h"
#include "ZVPrinterSetup.h"
#include "ZVProductFolder.h"
#include "ZVProtocol_JQ.h"
#include "ZVRootNoteStore.h"
#include "ZVScopedFd.h"
#include "ZVSetupHelperClient.h"
#include "ZVSharedEngineKeysNotice.h"
#include "ZVStringConv.h"
#include "ZVVOKConfigFiles.h"
#include "ZVZarvelinOfficePrefs.h"
#include "zvCFRef.h"
#include "zvCFStringUtils.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace {

// The step's text and the exit status of its cause, from errno.
int failed(std::string& text, std::string const& what, int otherwise = kZVSetupHelperFailed)
{
    int const error = errno;
    text = what + (error != 0 ? std::string(": ") + std::strerror(error) : std::string()) + "\n";
    return zvSetupFailureStatus(error, otherwise);
}

// A folder only root may enter, removed with what it holds.
class PrivateFolder
{
public:
    PrivateFolder()
    {
        std::string name = (std::filesystem::temp_directory_path() / "zvsetup-XXXXXX").string();
        if (::mkdtemp(name.data()) != nullptr)
            m_path = name;
    }
    ~PrivateFolder()
    {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    PrivateFolder(PrivateFolder const&) = delete;
    PrivateFolder& operator=(PrivateFolder const&) = delete;
    std::string const& path() const { return m_path; }

private:
    std::string m_path;
};

// The tool's cause, one line, for the utility to show.
int queueToolResult(ZVPrinterSetup const& setup, int status, std::string& text)
{
    text = setup.zvGetLastError();
    if (status != 0 && !text.empty() && text.back() != '\n')
        text += "\n";
    return status == 0 || status == kZVSetupHelperQueueNotAsAsked ? status : kZVSetupHelperFailed;
}

int addQueue(ZVAddQueueRequest const& add, std::string& text)
{
    // The queue tool reads the description from a file: one in a folder
    // nobody else can reach, so that nobody can swap it in between.
    PrivateFolder const folder;
    std::string const ppd = folder.path() + "/description.ppd";
    if (folder.path().empty() || !zvWriteFileAtomically(ppd, add.ppd, 0600))
        return failed(text, "Can't keep the printer description in a private file");
    ZVPrinterSetup setup;
    int const status = setup.AddQueue(add.queue, add.description.c_str(), add.uri, ppd);
    return queueToolResult(setup, status, text);
}

int deleteQueue(ZVDeleteQueueRequest const& remove, std::string& text)
{
    ZVPrinterSetup setup;
    int const status = setup.DeleteQueue(remove.queue);
    return queueToolResult(setup, status, text);
}

// Writes the preferences as they stand after change, over root's own file.
template <typename Change>
int rewritePreferences(Change const& change, std::string& text)
{
    errno = 0;
    if (!ZVProductFolder::zvMakeProductFolder())
        return failed(text, "Can't make the product folder", kZVSetupHelperNoProductFolder);
    if (std::size_t const forgotten = ZVZarvelinOfficePrefs::zvReadPrefsFileForRewrite(); forgotten > 0)
        text += "The shared preferences were not root's alone: " + std::to_string(forgotten) +
                " setting(s) trusted only from root's file were left out.\n";
    change();
    ZVZarvelinOfficePrefs::zvSetWriteable(true);
    bool const written = ZVZarvelinOfficePrefs::zvWritePrefsFile();
    ZVZarvelinOfficePrefs::zvSetWriteable(false);
    errno = ZVZarvelinOfficePrefs::zvGetErrNo();
    return written ? 0 : failed(text, "Can't write the shared preferences");
}

// The service's token is made with keys that root alone may read, so root,
// not the utility, asks it to take the new preferences. Saved all the same
// when it does not: the status tells the utility to say so.
int reloadSharedEngine(std::string& text)
{
    if (!zvSharedEngineRunning())
        return 0;
    zvPipeGuardLocalService(ZVProtocol_JQ::kServicePort);
    ZVProtocol_JQ service(CFSTR("127.0.0.1"));
    unsigned int code = 0;
    CFStringRef message = nullptr;
    int const result = service.zvReloadPrefs(code, message);
    zvCFRef const messageOwner(zvCFAssume, message);
    if (result == 0 && code == 0)
        return 0;
    text = "Can't signal SharedEngine to reload preferences. lErr = " + std::to_string(result) +
           " ulErrCode_JQ=" + std::to_string(code);
    if (std::string const detail = zvUTF8Text(message); !detail.empty())
        text += " szErrMsg = '" + detail + "'";
    text += "\n";
    return kZVSetupHelperEngineNotReloaded;
}

int savePreferences(ZVSavePreferencesRequest const& save, std::string& text)
{
    int const status = rewritePreferences(
        [&] {
            for (auto const& [key, value] : save.values)
                ZVZarvelinOfficePrefs::zvSetString(key, value);
        },
        text);
    if (status != 0)
        return status;
    errno = 0;
    if (!ZVVOKConfigFiles::zvSaveYALServer(save.accountingServer.c_str()))
        return failed(text, "Can't save the accounting server");
    std::wstring systemName;
    ZVZarvelinOfficePrefs::zvGetTEBSystemName(systemName);
    if (!ZVVOKConfigFiles::zvSaveTEBSystemName(W2Astring(systemName).c_str()))
        return failed(text, "Can't save the workstation name");
    return reloadSharedEngine(text);
}

int acceptCertificate(ZVAcceptCertificateRequest const& accept, std::string& text)
{
    return rewritePreferences(
        [&] { ZVZarvelinOfficePrefs::zvSetAccountingServerCertificate(accept.server, accept.fingerprint); }, text);
}

int makeProductFolder(std::string& text)
{
    errno = 0;
    return ZVProductFolder::zvMakeProductFolder()
               ? 0
               : failed(text, "Can't make the product folder", kZVSetupHelperNoProductFolder);
}

// Root reads the keys the set-up utility cannot, and keeps its notice to
// match; the text names keys every local user can know, and is empty for
// the site's own.
int checkSharedEngineKeys(std::string& text)
{
    if (std::string const known = zvKeepSharedEngineKeysNotice(); !known.empty())
        text = known + "\n";
    return 0;
}

// The administrator's word that nobody edited the destination while cupsd
// was stopped: its settings as cupsd names them now speak for the jobs it
// holds.
int confirmDestination(ZVConfirmDestinationRequest const& confirm, std::string& text)
{
    std::string const& name = confirm.destination;
    ZVQueuePolicyAnswer const answer = zvAskQueueOpPolicyOnce(name.c_str(), ZVDestinationKind::kPrinter, 0);
    errno = 0;
    if (answer.reply != ZVPolicyReply::kPolicy)
        return failed(text, "Can't confirm '" + name + "': " + answer.text);
    std::string const what = "'" + name + "' (printer-op-policy '" + answer.policy + "')";
    if (!answer.changed)
        return failed(text, "cupsd named no printer-config-change-time for " + what);
    if (!ZVRootNoteStore().confirmDestinationSettings(name, {*answer.changed, answer.policy}))
        return failed(text, "Can't note the settings of " + what);
    text = "The settings of " + what + " are confirmed: its held jobs may be released.\n";
    return 0;
}

struct Step
{
    std::string& text;
    int operator()(ZVAddQueueRequest const& r) const { return addQueue(r, text); }
    int operator()(ZVDeleteQueueRequest const& r) const { return deleteQueue(r, text); }
    int operator()(ZVSavePreferencesRequest const& r) const { return savePreferences(r, text); }
    int operator()(ZVAcceptCertificateRequest const& r) const { return acceptCertificate(r, text); }
    int operator()(ZVMakeProductFolderRequest const&) const { return makeProductFolder(text); }
    int operator()(ZVCheckSharedEngineKeysRequest const&) const { return checkSharedEngineKeys(text); }
    int operator()(ZVConfirmDestinationRequest const& r) const { return confirmDestination(r, text); }
};

} // namespace

int zvSetupFailureStatus(int error, int otherwise)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return kZVSetupHelperNoSpace;
    // Root meets these only where the file system itself says no.
    case EROFS:
    case EPERM:
    case EACCES:
        return kZVSetupHelperNotWritable;
    default:
        return otherwise;
    }
}

int zvCarryOutSetupRequest(ZVSetupRequest const& request, std::string& text)
{
    return std::visit(Step{text}, request);
}
