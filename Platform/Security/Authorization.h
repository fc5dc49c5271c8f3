#pragma once
// Running a tool with administrator rights. On this platform there is no
// rights dialog: the tool runs directly (as root it has the rights; as
// another user it runs with that user's rights), from its path and
// argument vector, never through a shell.
#include "CFBase.h"

#include <functional>

typedef struct ZVAuthorization* AuthorizationRef;
typedef UInt32 AuthorizationFlags;
struct AuthorizationRights;
struct AuthorizationEnvironment;

enum : AuthorizationFlags
{
    kAuthorizationFlagDefaults = 0,
    kAuthorizationFlagDestroyRights = 1u << 3,
};

enum : OSStatus
{
    errAuthorizationSuccess = 0,
    errAuthorizationInvalidRef = -60002,
    errAuthorizationCanceled = -60006,
    errAuthorizationToolExecuteFailure = -60031,
};

OSStatus AuthorizationCreate(AuthorizationRights const* rights, AuthorizationEnvironment const* environment,
                             AuthorizationFlags flags, AuthorizationRef* authorization);
OSStatus AuthorizationFree(AuthorizationRef authorization, AuthorizationFlags flags);

// Starts the tool and returns once it has run; the tool's own exit status
// is not reported (callers check the effect). The output pipe is not
// offered: pass null.
OSStatus AuthorizationExecuteWithPrivileges(AuthorizationRef authorization, char const* toolPath,
                                            AuthorizationFlags options, char* const* arguments,
                                            void* communicationsPipe);

// Tests replace how the tool is run (a cancelled prompt, a failure, a tool
// that does nothing); an empty function restores the real runner.
using AuthorizationToolRunner = std::function<OSStatus(char const* toolPath, char* const* arguments)>;
void AuthorizationSetToolRunnerForTesting(AuthorizationToolRunner runner);
