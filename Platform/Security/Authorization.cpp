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

// pkexec's own ends: the administrator closed its prompt, or polkit said no.
constexpr int kPkexecDismissed = 126;
constexpr int kPkexecNotAuthorized = 127;
constexpr char kPkexec[] = "/usr/bin/pkexec";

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
    // The tool's output is not offered to the caller; keep none of it.
    return zvRunWithAdministratorRights(argv, {}, 0).status;
}

ZVPrivilegedRun endOf(PosixSpawnResult const& run, bool throughPkexec)
{
    ZVPrivilegedRun ended;
    ended.output = run.output;
    if (run.status == -1)
        return ended;
    ended.status = errAuthorizationSuccess;
    if (!WIFEXITED(run.status))
        return ended;
    ended.exitCode = WEXITSTATUS(run.status);
    if (throughPkexec && ended.exitCode == kPkexecDismissed)
        ended.status = errAuthorizationCanceled;
    else if (throughPkexec && ended.exitCode == kPkexecNotAuthorized)
        ended.status = errAuthorizationDenied;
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
