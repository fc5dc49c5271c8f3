#pragma once
// The login controller's application object: the interface language, the
// trace switch, the signal watch, the client security environment, and the
// worker threads (job manager, pipe server, message client) that start-up
// starts in that order and shutdown stops as pipe server, job manager,
// message client, joining each.
//
// The client security environment is built once at start-up (and again by
// a job's set-up while it is still empty), and its request-client factory
// is installed in the message layer, which every server call of the
// controller goes through. Until a build succeeds every server call fails
// with the message layer's result for a missing request client.
//
// The per-user cache folder of the security framework client is
// "$XDG_CACHE_HOME/zarvelin/logincontroller" (~/.cache when the variable
// is unset): it holds discovery answers and access tokens, all of which
// the client fetches again when they are gone, so it is a cache. Only the
// user can make anything in his own home, so no other account can take the
// folder's name first. The controller makes it (and missing parents) 0700
// and uses it only when it is a real folder of this user with mode 0700
// (never through a link). When it makes the folder, the user's folder of
// earlier versions ("/Library/Application Support/Zarvelin/cache/
// logincontroller/<user>", under ZV_ROOT) is taken over once when it is
// private to this user, and removed.
//
// The trace: an administrator switches it on for every user by making
// kTraceFileName in the shared trace folder; each controller then writes
// its own in "$XDG_STATE_HOME/zarvelin" (zvStartUserTracingWhenSwitched),
// where it rolls over, since the shared folder is not the user's to write.
//
// Start-up notes the installation it starts from (ZVInstallationMark.h):
// once that is gone or replaced, the pipe server takes no more jobs and the
// application quits, so that the next job starts a controller of the
// installation as it now stands.
//
// Start-up, shutdown and the language run on the main thread; start-up
// sets the language and builds the environment before it starts the job
// manager, whose jobs read them, so neither has a lock. The factory of the
// message layer is swapped atomically.
#include "CoreFoundation.h"
#include "ZVCacheFolderError.h"
#include "ZVClientSecurityEnvironment.h"
#include "ZVInstallationMark.h"
#include "ZVMessageClient.h"
#include "ZVPipe_ServerTiming.h"
#include "ZVSignalWatcher.h"
#include "ZVVersion.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class ZVManagedJobIf;
class ZVPipe_Controller;
class ZVPrintJobManager;
class ZVPromptWindowsIf;

// What the application's window layer lends the application object, which
// never includes it. Every member outlives the running threads.
struct ZVLoginControllerHooks
{
    // The prompts of every job and the start-up failure alert.
    ZVPromptWindowsIf* windows = nullptr;
    // Shows the messages window without waiting (any thread).
    std::function<void()> showMessages;
    // The application's normal terminate path (any thread).
    std::function<void()> terminate;
};

// The waits of start-up and where the threads talk to; the defaults are
// the product's, tests shorten them.
struct ZVLoginControllerTiming
{
    // The wait for the pipe server's port: rounds of one step each.
    std::chrono::milliseconds portWaitStep{1000};
    int portWaitRounds = 4;
    ZVPipe_ServerTiming pipe;
    ZVMessageClientTiming messages;
};

class ZVLoginControllerApp
{
public:
    static constexpr char const* kClientName = "zvprintclient";
    static constexpr char const* kCacheFolderName = "zarvelin/logincontroller";
    static constexpr char const* kLegacyCacheFolderParent =
        "/Library/Application Support/Zarvelin/cache/logincontroller";
    static constexpr wchar_t const* kTraceFileName = L"ZVController.log";
    static constexpr char const* kVersion = kZVVersion;

    explicit ZVLoginControllerApp(ZVLoginControllerTiming timing = {});
    // Stops whatever start-up started.
    virtual ~ZVLoginControllerApp();
    ZVLoginControllerApp(ZVLoginControllerApp const&) = delete;
    ZVLoginControllerApp& operator=(ZVLoginControllerApp const&) = delete;

    // The process's application object.
    static ZVLoginControllerApp& zvGetInstance();

    // The load path becomes argv0 cut before its last "/" (the empty text
    // when it has none): 0; 5 for a null argv0, 3 when it cannot be copied.
    int zvInitUnixLoadPath(char const* argv0);
    void zvFreeUnixLoadPath();

    // Start-up (main thread, once): 0, or the code of the step that failed
    // after the failure alert was shown and the application asked to quit.
    int zvInit(std::string const& language, ZVLoginControllerHooks hooks);
    // Stops the threads in order, joining each, and frees the load path.
    void zvTerminate();

    // An empty code changes nothing; see zvAppLanguageCode.
    void zvSetAppLang(std::string const& language);
    std::string const& zvGetAppLang() const { return m_strAppLang; }

    // SIGTERM asks the application to quit; SIGPIPE and SIGHUP are ignored.
    void zvInstallSignalHandlers();
    // On the signal watcher's thread, never in the handler itself.
    void zvSignalHandler(int signal);

    // Builds a new environment and installs its factory; a failure is
    // traced (severity 7) and leaves the environment and the factory as
    // they were. Throws nothing.
    void CreateSecurityFrameworkEnvironment();
    // The cache folder's path, made when missing. Throws std::runtime_error
    // without a home folder, and ZVCacheFolderError when the folder cannot
    // be made (naming it, with mkdir's errno) or is not a private folder of
    // this user (naming it and why, errno 0).
    std::string AssertCacheFolder();
    // Empty unless the last build failed at the cache folder, making it or
    // writing a file in it: then that failure, with its errno, for the
    // alert of the jobs it fails.
    std::optional<ZVCacheFolderError> const& CacheFolderProblem() const { return m_cacheFolderProblem; }
    // Set when the last build failed because this user is in none of the
    // groups the client's enrolment lets read it: those groups (possibly
    // none), for the alert of the jobs it fails.
    std::optional<std::vector<std::string>> const& EnrolmentGroupsWithoutUser() const
    {
        return m_enrolmentGroupsWithoutUser;
    }

    // Empty until a build succeeded.
    std::shared_ptr<ZVClientSecurityEnvironmentIf> GetClientSecurityEnvironment() const
    {
        return m_clientSecurityEnvironment;
    }
    ZVMessageClientIf& zvGetMessageClient() { return m_messageClient; }
    // The pipe server's bound port; 0 before start-up or while none is bound.
    unsigned zvGetPipePort() const;

private:
    void startWorkers();
    void waitForPipePort();
    void reportStartFailure(char const* text);
    void reportPortsTaken();
    void showMessages();
    void releaseSecurityEnvironment();
    // The pipe server's question before it takes a job; the first true
    // asks the application to quit. Any thread.
    bool installationReplaced();
    // The job manager's factory: a print job for a pipe connection.
    std::unique_ptr<ZVManagedJobIf> makePrintJob(unsigned connectionKey, CFStringRef server, CFStringRef printer,
                                                 CFStringRef document, CFStringRef application);

    ZVLoginControllerTiming const m_timing;
    ZVLoginControllerHooks m_hooks;
    std::string m_strAppLang = "EN";
    std::shared_ptr<ZVClientSecurityEnvironmentIf> m_clientSecurityEnvironment;
    std::optional<ZVCacheFolderError> m_cacheFolderProblem;
    std::optional<std::vector<std::string>> m_enrolmentGroupsWithoutUser;
    ZVMessageClient m_messageClient;
    ZVSignalWatcher m_signalWatcher;
    // The process-wide manager while start-up's threads run.
    ZVPrintJobManager* m_jobManager = nullptr;
    std::unique_ptr<ZVPipe_Controller> m_pipeController;
    // Noted first at start-up, before anything is read from the installation.
    std::optional<ZVInstallationMark> m_installation;
    std::atomic<bool> m_leaving{false};
};
