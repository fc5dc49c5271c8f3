/*
 * Runs the set-up helper with administrator rights and reports one status for the run. The helper
 * is found beside this program's executable unless a test has set its path. Its arguments follow
 * that path, input goes to it, and at most kOutputLimit of its output comes back in text.
 * Authorization failures keep their own codes, which equal the helper's constants.
 */
#include "ZVSetupHelperClient.h"

#include "Authorization.h"

#include <filesystem>
#include <mutex>

namespace {

constexpr std::size_t kOutputLimit = 16 * 1024;
// These equalities let zvRunSetupHelper return an authorization status as it stands, and
// zvPrivilegedEnd read it as a helper end.
static_assert(kZVSetupHelperCanceled == errAuthorizationCanceled && kZVSetupHelperDenied == errAuthorizationDenied &&
              kZVSetupHelperNoAgent == errAuthorizationInteractionNotAllowed &&
              kZVSetupHelperNoPkexec == kZVAuthorizationNoPkexec &&
              kZVSetupHelperNoPolkit == kZVAuthorizationNoPolkit &&
              kZVSetupHelperPkexecFailed == errAuthorizationInternal &&
              kZVSetupHelperNotStarted == errAuthorizationToolExecuteFailure);

std::mutex testPathLock;
std::string testPath;

std::string besideThisProgram()
{
    std::error_code error;
    // Linux names the running executable at /proc/self/exe; if it can't be read, the path is
    // empty.
    std::filesystem::path const self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : (self.parent_path() / kZVSetupHelperName).string();
}

} // namespace

std::string zvSetupHelperPath()
{
    {
        std::lock_guard<std::mutex> const hold(testPathLock);
        if (!testPath.empty())
            return testPath;
    }
    return besideThisProgram();
}

void zvSetSetupHelperPathForTesting(std::string const& path)
{
    std::lock_guard<std::mutex> const hold(testPathLock);
    testPath = path;
}

int zvRunSetupHelper(std::vector<std::string> const& args, std::string const& input, std::string& text)
{
    std::vector<std::string> argv{zvSetupHelperPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    ZVPrivilegedRun const run = zvRunWithAdministratorRights(argv, input, kOutputLimit);
    text = run.output;
    // Success gives the helper's own exit code and the named failures pass through; any other
    // status counts as a helper that did not start.
    switch (run.status) {
    case errAuthorizationSuccess:
        return run.exitCode;
    case errAuthorizationCanceled:
    case errAuthorizationDenied:
    case errAuthorizationInteractionNotAllowed:
    case kZVAuthorizationNoPkexec:
    case kZVAuthorizationNoPolkit:
    case errAuthorizationInternal:
        return run.status;
    default:
        return kZVSetupHelperNotStarted;
    }
}
