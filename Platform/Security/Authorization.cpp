#include "Authorization.h"

#include "PosixSpawn.h"

#include <cstdlib>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

struct ZVAuthorization
{
};

namespace {

std::mutex gRunnerLock;
AuthorizationToolRunner gTestRunner;

// pkexec's own ends: 126 when its prompt was dismissed, 127 when the rights
// were not given or it failed; only its words tell those apart.
constexpr int kPkexecDismissed = 126;
constexpr int kPkexecRefused = 127;
constexpr char kPkexec[] = "/usr/bin/pkexec";
constexpr std::size_t kRefusalWordsLimit = 4096;

// What pkexec prints for each refusal it ends with 127, by the status it
// stands for. Its texts are not translated. polkit's service is missing
// when pkexec cannot reach the system bus at all ("Error getting authority:
// ... Could not connect") or the bus knows nobody by polkit's name, and as
// good as missing when it does not answer (the bus's NoReply).
struct PkexecWords
{
    char const* words;
    OSStatus status;
};
constexpr PkexecWords kPkexecRefusals[] = {
    {"Not authorized", errAuthorizationDenied},
    {"No authentication agent found", errAuthorizationInteractionNotAllowed},
    {"Error creating textual authentication agent", errAuthorizationInteractionNotAllowed},
    {"Error accessing ", errAuthorizationToolExecuteFailure},
    {"Error getting authority", kZVAuthorizationNoPolkit},
    {"org.freedesktop.DBus.Error.ServiceUnknown", kZVAuthorizationNoPolkit},
    {"org.freedesktop.DBus.Error.NameHasNoOwner", kZVAuthorizationNoPolkit},
    {"org.freedesktop.DBus.Error.NoReply", kZVAuthorizationNoPolkit},
};

std::string pkexecPath()
{
    char const* const other = std::getenv("ZV_PKEXEC");
    return other != nullptr && *other == '/' ? other : kPkexec;
}

OSStatus runTool(char const* toolPath, char* const* arguments)
{
    std::vector<std::string> argv{toolPath};
    for (char* const* arg = arguments; arg != nullptr && *arg != nullptr; ++arg)
        argv.emplace_back(*arg);
    // The output is not offered to the caller; enough of it is kept for
    // pkexec's words to say how it refused.
    return zvRunWithAdministratorRights(argv, {}, kRefusalWordsLimit).status;
}

OSStatus pkexecRefusal(int exitCode, std::string const& output)
{
    if (exitCode == kPkexecDismissed)
        return errAuthorizationCanceled;
    for (PkexecWords const& refusal : kPkexecRefusals)
        if (output.find(refusal.words) != std::string::npos)
            return refusal.status;
    return errAuthorizationInternal;
}

ZVPrivilegedRun endOf(PosixSpawnResult const& run, bool throughPkexec)
{
    ZVPrivilegedRun ended;
    ended.output = run.output;
    if (run.status == -1) {
        ended.status = throughPkexec ? kZVAuthorizationNoPkexec : errAuthorizationToolExecuteFailure;
        return ended;
    }
    ended.status = errAuthorizationSuccess;
    if (!WIFEXITED(run.status))
        return ended;
    ended.exitCode = WEXITSTATUS(run.status);
    if (throughPkexec && (ended.exitCode == kPkexecDismissed || ended.exitCode == kPkexecRefused))
        ended.status = pkexecRefusal(ended.exitCode, run.output);
    return ended;
}

} // namespace

OSStatus AuthorizationCreate(AuthorizationRights const*, AuthorizationEnvironment const*, AuthorizationFlags,
                             AuthorizationRef* authorization)
{
    if (authorization == nullptr)
        return errAuthorizationInvalidRef;
    *authorization = new ZVAuthorization;
    return errAuthorizationSuccess;
}

OSStatus AuthorizationFree(AuthorizationRef authorization, AuthorizationFlags)
{
    if (authorization == nullptr)
        return errAuthorizationInvalidRef;
    delete authorization;
    return errAuthorizationSuccess;
}

OSStatus AuthorizationExecuteWithPrivileges(AuthorizationRef authorization, char const* toolPath, AuthorizationFlags,
                                            char* const* arguments, void*)
{
    if (authorization == nullptr)
        return errAuthorizationInvalidRef;
    if (toolPath == nullptr || toolPath[0] != '/')
        return errAuthorizationToolExecuteFailure;
    AuthorizationToolRunner runner;
    {
        std::lock_guard<std::mutex> lock(gRunnerLock);
        runner = gTestRunner;
    }
    return runner ? runner(toolPath, arguments) : runTool(toolPath, arguments);
}

ZVPrivilegedRun zvRunWithAdministratorRights(std::vector<std::string> const& argv, std::string_view input,
                                             std::size_t outputLimit)
{
    if (argv.empty() || argv[0].empty() || argv[0][0] != '/')
        return {};
    bool const throughPkexec = ::geteuid() != 0;
    std::vector<std::string> command;
    if (throughPkexec)
        command.push_back(pkexecPath());
    command.insert(command.end(), argv.begin(), argv.end());
    return endOf(posixSpawnAndCollect(command, outputLimit, input), throughPkexec);
}

void AuthorizationSetToolRunnerForTesting(AuthorizationToolRunner runner)
{
    std::lock_guard<std::mutex> lock(gRunnerLock);
    gTestRunner = std::move(runner);
}
