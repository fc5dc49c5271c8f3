#include "ZVLoginControllerApp.h"

#include "ZVAccountingCertificates.h"
#include "ZVAppLanguage.h"
#include "ZVCacheFolderError.h"
#include "ZVClientSecurityEnvironmentBuilder.h"
#include "ZVException.h"
#include "ZVFileUtil.h"
#include "ZVFolders.h"
#include "ZVPathRoot.h"
#include "ZVPipe_Controller.h"
#include "ZVPipe_PeerCheck.h"
#include "ZVPipe_PortHolders.h"
#include "ZVPrintJobManager.h"
#include "ZVPromptWindowsIf.h"
#include "ZVProtocol_JQ.h"
#include "ZVProtocol_Transport.h"
#include "ZVProtocol_VOK.h"
#include "ZVProtocol_YAL.h"
#include "ZVSignalWait.h"
#include "ZVStringUtil.h"
#include "ZVTraceFunction.h"
#include "ZVTraceSwitch.h"
#include "ZVUserFolders.h"
#include "zvCException.h"
#include "zvCFStringUtils.h"
#include "zvCFunctionTracer.h"
#include "zvErrorLog.h"
#include "zvMachineIdentity.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t kCacheFolderMode = 0700;

// What makes path, which is not a private folder of this user, unfit.
std::string whyNotPrivate(std::string const& path)
{
    struct stat status = {};
    if (::lstat(path.c_str(), &status) != 0)
        return std::string("lstat errno=") + std::to_string(errno);
    if (S_ISLNK(status.st_mode))
        return "a symbolic link";
    if (!S_ISDIR(status.st_mode))
        return "not a folder";
    if (status.st_uid != ::geteuid())
        return "owned by user id " + std::to_string(status.st_uid);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
    return std::string("mode ") + mode + ", not 0700";
}

[[noreturn]] void throwMkdirFailure(std::string const& folder, int error)
{
    throw ZVCacheFolderError("mkdir failed. path=" + folder + " errno=" + std::to_string(error) + " (" +
                                 std::strerror(error) + ")",
                             folder, error);
}

// The folder and its missing parents, all 0700 as new base folders are
// made; true when this call made the folder itself.
bool makeCacheFolder(std::string const& folder)
{
    std::string const parent = folder.substr(0, folder.rfind('/'));
    if (!zvMakeFolders(parent, kCacheFolderMode))
        throwMkdirFailure(folder, errno);
    if (zvMakeFolder(folder, kCacheFolderMode))
        return true;
    if (errno != EEXIST)
        throwMkdirFailure(folder, errno);
    return false;
}

// Earlier versions kept the cache in a folder of the user's under a parent
// that every user could add to. A private folder of this user there is
// taken over once, into a cache folder just made, and then removed; links
// in it are left behind.
void adoptLegacyCache(zvCFunctionTracer& tracer, std::string const& folder)
{
    std::string user;
    zvGetProcessUserName(user);
    std::string const legacy = zvRootedPath(ZVLoginControllerApp::kLegacyCacheFolderParent) + "/" + user;
    if (user.empty() || !zvIsPrivateFolder(legacy))
        return;
    std::error_code error;
    std::filesystem::copy(
        legacy, folder, std::filesystem::copy_options::recursive | std::filesystem::copy_options::skip_symlinks, error);
    if (error) {
        tracer.TracePrintf("can't take over the cache of '%s': %s", legacy.c_str(), error.message().c_str());
        return;
    }
    std::filesystem::remove_all(legacy, error);
    tracer.TracePrintf("took over the cache of '%s'.", legacy.c_str());
}

void traceFailure(std::string const& text)
{
    zvErrorLog(eZVSeverityFatal).Append(text);
}

// Any account may listen on a loopback port while a local service of the
// product is down: each connection to the routing daemon, the shared-engine
// service and its message stream is checked as it is made, before a byte
// goes out or is taken as the service's.
void guardLocalServices(unsigned short messagePort)
{
    for (unsigned const port : {static_cast<unsigned>(ZVProtocol_VOK::kPort),
                                static_cast<unsigned>(ZVProtocol_JQ::kServicePort), unsigned{messagePort}})
        zvPipeGuardLocalService(port);
}

// The framework's stores say which file they failed to write and why: a
// file of the cache folder is the user's to mend, like the folder itself.
std::optional<ZVCacheFolderError> failedInCacheFolder(std::filesystem::filesystem_error const& failure,
                                                      std::string const& folder)
{
    std::string const path = failure.path1().string();
    bool const inFolder = path == folder || path.compare(0, folder.size() + 1, folder + "/") == 0;
    if (folder.empty() || !inFolder || failure.code().category() != std::generic_category())
        return std::nullopt;
    return ZVCacheFolderError(failure.what(), folder, failure.code().value());
}

std::shared_ptr<ZVClientSecurityEnvironmentIf> buildEnvironment(std::string const& cacheFolder)
{
    return ZVClientSecurityEnvironmentBuilder(ZVLoginControllerApp::kClientName)
        .setCacheFolder(cacheFolder)
        .setAllowModernClient(true)
        .setAllowLegacyClient(true)
        .Build();
}

// Built before the entry point runs; destroyed by the exit handlers.
ZVLoginControllerApp gLoginControllerApp;

} // namespace

ZVLoginControllerApp::ZVLoginControllerApp(ZVLoginControllerTiming timing)
    : m_timing(std::move(timing)), m_messageClient([this] { showMessages(); }, m_timing.messages),
      m_signalWatcher([this](int signal) { zvSignalHandler(signal); })
{
}

ZVLoginControllerApp::~ZVLoginControllerApp()
{
    zvTerminate();
}

ZVLoginControllerApp& ZVLoginControllerApp::zvGetInstance()
{
    return gLoginControllerApp;
}

int ZVLoginControllerApp::zvInitUnixLoadPath(char const* argv0)
{
    zvCFunctionTracer tracer("ZVLoginControllerApp::zvInitUnixLoadPath", nullptr, zvCFunctionTracer::eZVRetNone);
    if (argv0 == nullptr) {
        tracer.Trace("pArgv0 is null.", false);
        return 5;
    }
    tracer.Trace("pArgv0='", argv0, false);
    if (!zvSetLoadPathToFolderOf(argv0)) {
        tracer.Trace("Can't duplicate pArgv0.", false);
        return 3;
    }
    tracer.Trace("g_lpszLoadPath='", zvLoadPath(), false);
    return 0;
}

void ZVLoginControllerApp::zvFreeUnixLoadPath()
{
    zvFreeLoadPath();
}

int ZVLoginControllerApp::zvInit(std::string const& language, ZVLoginControllerHooks hooks)
{
    m_hooks = std::move(hooks);
    m_installation.emplace(zvInstallationPaths());
    zvStartUserTracingWhenSwitched(kTraceFileName);
    zvErrorLog().LogPrintf("ZVLoginControllerApp V%s started", kVersion);
    zvInstallSignalHandlers();
    zvSetAppLang(language);
    zvAccountingCertificates().Install(static_cast<unsigned short>(ZVProtocol_YAL::kPort));
    guardLocalServices(m_timing.messages.port);
    CreateSecurityFrameworkEnvironment();
    try {
        startWorkers();
    } catch (zvCException& e) {
        reportStartFailure(e.zvGetErrorMessage().c_str());
        return e.zvGetErrorCode();
    } catch (...) {
        zvErrorLog().LogPrintf("Unknown exception - init failed. Ensure networking setup is correct. Quitting.");
        reportStartFailure("Unknown exception");
        return -1;
    }
    return 0;
}

void ZVLoginControllerApp::startWorkers()
{
    m_jobManager = &ZVPrintJobManager::zvCreateInstance(
        [this](unsigned connectionKey, CFStringRef server, CFStringRef printer, CFStringRef document,
               CFStringRef application) { return makePrintJob(connectionKey, server, printer, document, application); },
        *m_hooks.windows);
    m_jobManager->zvInit();
    m_pipeController =
        std::make_unique<ZVPipe_Controller>(*m_jobManager, m_timing.pipe, [this] { return installationReplaced(); });
    int const result = m_pipeController->zvInitialize();
    if (result != 0)
        throw zvCException(result, "ZVPipe_Controller init failed.", __FILE__, __LINE__);
    m_pipeController->SetMessageClient(&m_messageClient);
    waitForPipePort();
    m_messageClient.zvStartClient();
    if (m_pipeController->port() == 0)
        reportPortsTaken();
}

void ZVLoginControllerApp::waitForPipePort()
{
    for (int round = 0; round < m_timing.portWaitRounds; ++round) {
        if (unsigned const port = m_pipeController->port(); port != 0) {
            zvErrorLog().LogPrintf("ZVPipe_Controller server port %lu.", static_cast<unsigned long>(port));
            return;
        }
        zvErrorLog().LogPrintf("Waiting 1 sec for ZVPipe_Controller server to start...");
        // A SIGTERM meanwhile ends the wait: the application is quitting.
        zvSignalAwareSleep(m_timing.portWaitStep);
    }
}

// The alert says the application quits, so it does: a controller without
// its pipe server cannot serve a print job, and the launch trigger starts
// a new one for the next job.
// The internal cause stays in the trace; the user is told what it means
// for the print jobs and what to do.
void ZVLoginControllerApp::reportStartFailure(char const* text)
{
    zvErrorLog(eZVSeverityError).LogPrintf("zvInit failed: %s", text);
    if (m_hooks.windows != nullptr)
        m_hooks.windows->Alert(
            zvLoginCtrlText("InitFailed_Title", "The login controller could not start").c_str(),
            zvLoginCtrlText("InitFailed", "The login controller could not open its connection for print jobs, so they "
                                          "will wait. End your desktop session and start a new one; if this happens "
                                          "again, contact your administrator.")
                .c_str());
    if (m_hooks.terminate)
        m_hooks.terminate();
}

// Print jobs would wait for this controller and then be held without a
// word: the user learns why and what to do, while the pipe server keeps
// trying; who holds the ports goes to the trace, for an administrator.
void ZVLoginControllerApp::reportPortsTaken()
{
    zvCFunctionTracer tracer("ZVLoginControllerApp::reportPortsTaken", nullptr, zvCFunctionTracer::eZVRetNone);
    tracer.TracePrintf("Every pipe port is taken. Holders: %s", zvPipePortHolders().c_str());
    std::string const message = zvLoginCtrlText(
        "PipePortsTaken", "Ports 1950 to 1960 are all in use by other sessions or programs, so print jobs cannot "
                          "reach this login controller. End the sessions you no longer use, or ask your "
                          "administrator; the controller keeps trying.");
    if (m_hooks.windows != nullptr)
        m_hooks.windows->Alert(
            zvLoginCtrlText("PipePortsTaken_Title", "Print jobs cannot reach the login controller").c_str(),
            message.c_str());
}

void ZVLoginControllerApp::zvTerminate()
{
    if (m_pipeController)
        m_pipeController->zvTerminate();
    bool const jobsEnded = m_jobManager == nullptr || m_jobManager->zvTerminate() == 0;
    m_jobManager = nullptr;
    m_messageClient.zvStopClient();
    m_signalWatcher.Stop();
    // A job-manager thread still inside a job step after the bound may yet
    // answer its connection: the pipe server then stays, stopped, for the
    // process's life rather than leave that answer a freed object.
    if (jobsEnded) {
        m_pipeController.reset();
        releaseSecurityEnvironment();
    } else {
        [[maybe_unused]] ZVPipe_Controller* const keptForLife = m_pipeController.release();
    }
    zvFreeUnixLoadPath();
}

// The environment's background threads (the service-directory cache
// upkeep among them) end with its last owner, the transport's factory.
void ZVLoginControllerApp::releaseSecurityEnvironment()
{
    if (m_clientSecurityEnvironment == nullptr)
        return;
    ZVProtocol_Transport::SetKumiroClientFactoryIf(nullptr);
    m_clientSecurityEnvironment.reset();
}

bool ZVLoginControllerApp::installationReplaced()
{
    if (!m_installation || !m_installation->Replaced())
        return false;
    if (!m_leaving.exchange(true)) {
        zvErrorLog().LogPrintf("The installation this controller started from was removed or replaced: it takes no "
                               "more jobs and quits, so that the next job starts a controller of the installation as "
                               "it now stands.");
        if (m_hooks.terminate)
            m_hooks.terminate();
    }
    return true;
}

void ZVLoginControllerApp::zvSetAppLang(std::string const& language)
{
    zvErrorLog().LogPrintf("strAppLangIn='%s'", language.c_str());
    if (language.empty())
        return;
    if (std::string const code = zvAppLanguageCode(language); !code.empty())
        m_strAppLang = code;
    zvErrorLog().LogPrintf("set m_strAppLang='%s'", m_strAppLang.c_str());
}

void ZVLoginControllerApp::zvInstallSignalHandlers()
{
    if (!m_signalWatcher.Start())
        zvErrorLog(eZVSeverityError).LogPrintf("Can't watch for signals. errno = %ld.", static_cast<long>(errno));
}

void ZVLoginControllerApp::zvSignalHandler(int signal)
{
    zvErrorLog().LogPrintf("iSignal = %ld.", static_cast<long>(signal));
    if (signal != SIGTERM) {
        zvErrorLog().LogPrintf("Signal is not supported.");
        return;
    }
    zvErrorLog().LogPrintf("Signal SIGTERM - will shutdown.");
    if (m_hooks.terminate)
        m_hooks.terminate();
}

unsigned ZVLoginControllerApp::zvGetPipePort() const
{
    return m_pipeController ? m_pipeController->port() : 0;
}

void ZVLoginControllerApp::showMessages()
{
    if (m_hooks.showMessages)
        m_hooks.showMessages();
}

std::string ZVLoginControllerApp::AssertCacheFolder()
{
    zvCFunctionTracer tracer("ZVLoginControllerApp::AssertCacheFolder", nullptr, zvCFunctionTracer::eZVRetNone);
    std::string const base = zvUserBaseFolder(ZVUserBase::kCache);
    if (base.empty())
        throw std::runtime_error("no home folder - can't place the cache folder.");
    std::string const folder = base + "/" + kCacheFolderName;
    bool const made = makeCacheFolder(folder);
    // The discovery and token caches are read back as trusted: a folder
    // that someone else owns, may enter, or has swapped for a link could
    // feed this user forged answers.
    if (!zvIsPrivateFolder(folder))
        throw ZVCacheFolderError("cache folder is not a private folder of this user (" + whyNotPrivate(folder) +
                                     "). path=" + folder,
                                 folder);
    if (made)
        adoptLegacyCache(tracer, folder);
    tracer.TracePrintf("cacheFolder='%s'", folder.c_str());
    return folder;
}

void ZVLoginControllerApp::CreateSecurityFrameworkEnvironment()
{
    zvCFunctionTracer tracer("ZVLoginControllerApp::CreateSecurityFrameworkEnvironment", nullptr,
                             zvCFunctionTracer::eZVRetNone);
    m_cacheFolderProblem.reset();
    m_enrolmentGroupsWithoutUser.reset();
    std::string cacheFolder;
    try {
        cacheFolder = AssertCacheFolder();
        // Installed before it is kept, so that a failure changes neither.
        std::shared_ptr<ZVClientSecurityEnvironmentIf> const environment = buildEnvironment(cacheFolder);
        ZVProtocol_Transport::SetKumiroClientFactoryIf(environment->GetKumiroClientFactoryIf());
        m_clientSecurityEnvironment = environment;
        tracer.Trace("Successfully built clientSecurityEnvironment.", true);
        return;
    } catch (ZVCacheFolderError const& e) {
        m_cacheFolderProblem = e;
        traceFailure(std::string("std::runtime_error making clientSecurityEnvironment '") + e.what() + "'");
    } catch (std::filesystem::filesystem_error const& e) {
        m_cacheFolderProblem = failedInCacheFolder(e, cacheFolder);
        traceFailure(std::string("std::runtime_error making clientSecurityEnvironment '") + e.what() + "'");
    } catch (std::runtime_error const& e) {
        traceFailure(std::string("std::runtime_error making clientSecurityEnvironment '") + e.what() + "'");
    } catch (std::exception const& e) {
        traceFailure(std::string("std:exception making clientSecurityEnvironment '") + e.what() + "'");
    } catch (ZVException& e) {
        ZVTraceFunction exceptionTracer(L"ZVLoginControllerApp::CreateSecurityFrameworkEnvironment", eFuncRetVoid,
                                        nullptr, true);
        e.zvTrace(exceptionTracer);
    } catch (...) {
        traceFailure("Unknown exception when building clientSecurityEnvironment.");
    }
    // An enrolment in place that this user may not read is no missing one:
    // the administrator adds the user to its group, not enrols again.
    if (!m_cacheFolderProblem)
        m_enrolmentGroupsWithoutUser = ZVClientSecurityEnvironmentBuilder(kClientName).GroupsOfAnUnreadableEnrolment();
}
