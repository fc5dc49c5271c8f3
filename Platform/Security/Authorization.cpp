#include "Authorization.h"

#include "PosixSpawn.h"

#include <mutex>
#include <string>
#include <vector>

struct ZVAuthorization
{
};

namespace {

std::mutex gRunnerLock;
AuthorizationToolRunner gTestRunner;

OSStatus runTool(char const* toolPath, char* const* arguments)
{
    std::vector<std::string> argv{toolPath};
    for (char* const* arg = arguments; arg != nullptr && *arg != nullptr; ++arg)
        argv.emplace_back(*arg);
    // The tool's output is not offered to the caller; keep none of it.
    PosixSpawnResult const run = posixSpawnAndCollect(argv, 0);
    return run.status == -1 ? errAuthorizationToolExecuteFailure : errAuthorizationSuccess;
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

void AuthorizationSetToolRunnerForTesting(AuthorizationToolRunner runner)
{
    std::lock_guard<std::mutex> lock(gRunnerLock);
    gTestRunner = std::move(runner);
}
