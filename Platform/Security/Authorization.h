#pragma once
// Running a tool with administrator rights, from its path and argument
// vector, never through a shell. As root the tool runs directly. Any other
// user runs it through pkexec, which asks polkit: the tool's own action
// (its exec.path annotation) says whether an administrator's password is
// asked and how long the answer is kept, so the rights are asked for the
// one step that needs them and the caller keeps no toolkit as root.
// ZV_PKEXEC names another program in pkexec's place (tests); it matters
// only to a process that is not root, which cannot gain anything by it.
#include "CFBase.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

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
    errAuthorizationDenied = -60005,
    errAuthorizationCanceled = -60006,
    errAuthorizationInteractionNotAllowed = -60007,
    errAuthorizationInternal = -60008,
    errAuthorizationToolExecuteFailure = -60031,
};
// This system's own ends: pkexec, the only road to root for a user, is not
// installed (or not a program); polkit's service, which pkexec asks, does
// not run.
inline constexpr OSStatus kZVAuthorizationNoPkexec = -60090;
inline constexpr OSStatus kZVAuthorizationNoPolkit = -60091;

OSStatus AuthorizationCreate(AuthorizationRights const* rights, AuthorizationEnvironment const* environment,
                             AuthorizationFlags flags, AuthorizationRef* authorization);
OSStatus AuthorizationFree(AuthorizationRef authorization, AuthorizationFlags flags);

// Starts the tool and returns once it has run; the tool's own exit status
// is not reported (callers check the effect). The output pipe is not
// offered: pass null. A refusal ends as zvRunWithAdministratorRights says.
OSStatus AuthorizationExecuteWithPrivileges(AuthorizationRef authorization, char const* toolPath,
                                            AuthorizationFlags options, char* const* arguments,
                                            void* communicationsPipe);

// How a run with administrator rights ended: status is errAuthorizationSuccess
// when the tool ran (exitCode is then its exit status, -1 after a signal);
// else, as pkexec tells it on its exit status and in its own words:
// errAuthorizationCanceled (the password prompt was dismissed),
// errAuthorizationDenied (a wrong password, or polkit refused),
// errAuthorizationInteractionNotAllowed (no authentication agent could ask),
// kZVAuthorizationNoPkexec (pkexec is missing), kZVAuthorizationNoPolkit
// (polkit's service does not run), errAuthorizationInternal (pkexec failed
// otherwise: its words say how), or errAuthorizationToolExecuteFailure (the
// tool could not start). output holds what was printed on either stream, up to
// the limit: the tool's words, or pkexec's, for the trace.
struct ZVPrivilegedRun
{
    OSStatus status = errAuthorizationToolExecuteFailure;
    int exitCode = -1;
    std::string output;
};

// argv[0] is the tool's absolute path; input is its standard input. The
// tool must not end with pkexec's own statuses, 126 and 127.
ZVPrivilegedRun zvRunWithAdministratorRights(std::vector<std::string> const& argv, std::string_view input,
                                             std::size_t outputLimit);

// Tests replace how the tool is run (a cancelled prompt, a failure, a tool
// that does nothing); an empty function restores the real runner.
using AuthorizationToolRunner = std::function<OSStatus(char const* toolPath, char* const* arguments)>;
void AuthorizationSetToolRunnerForTesting(AuthorizationToolRunner runner);
