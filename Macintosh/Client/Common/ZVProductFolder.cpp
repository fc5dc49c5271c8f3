/*
 * Makes sure the product folder under the path root exists. zvAssertZarvelinDir checks first; when
 * the folder is missing it runs a folder tool through AuthorizationExecuteWithPrivileges and then
 * polls until the folder appears. The authorization, the tool path and the tool's arguments live
 * in one static FolderMaker that is reached only through withMaker under its lock. So a tool set
 * by zvSetProductFolderTool is the one a later assert runs, and rights created once are reused
 * until zvTerminate frees them. zvMakeProductFolder makes the folder directly, with no privileges.
 */
#include "ZVProductFolder.h"

#include "Authorization.h"
#include "ZVFolders.h"
#include "ZVPathRoot.h"
#include "ZVSimpleLock.h"
#include "zvCException.h"
#include "zvCFunctionTracer.h"
#include "zvPathUtils.h"

#include <chrono>
#include <exception>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr char kProductFolder[] = "/Library/Application Support/Zarvelin";

// The rights asked once for the run, and the tool that makes the folder
// with them.
struct FolderMaker
{
    ZVSimpleLockHandle lock;
    AuthorizationRef authorization = nullptr;
    std::string folderTool;
    std::vector<std::string> folderToolArguments;
};

// Runs fn on the one folder maker under its lock.
template <typename Fn>
auto withMaker(Fn&& fn)
{
    // A function-local static, built on first use (C++ makes that first build thread-safe) and
    // shared by every call.
    static FolderMaker maker;
    ZVSimpleLock guard(maker.lock);
    return fn(maker);
}

bool productFolderExists()
{
    // A zero result from zvFileExists is taken to mean the folder is there.
    return zvFileExists(zvRootedPath(kProductFolder).c_str()) == 0;
}

// The tool's arguments: its own when a program named it, else mkdir's.
std::vector<std::string> folderToolCommand(FolderMaker const& g)
{
    // A named tool replaces mkdir entirely; its arguments follow it unchanged.
    if (!g.folderTool.empty()) {
        std::vector<std::string> command{g.folderTool};
        command.insert(command.end(), g.folderToolArguments.begin(), g.folderToolArguments.end());
        return command;
    }
    // The mode u=rwx,g=rwx,o=rx is 0775 with the sticky bit cleared. There is no -p, so the parent
    // folder must already exist.
    return {"/bin/mkdir", "-m", "u=rwx,g=rwx,o=rx,-t", zvRootedPath(kProductFolder)};
}

OSStatus runMkdirWithRights(FolderMaker& g)
{
    // Rights are created once and kept in the maker, so only the first privileged run asks the
    // administrator; later runs reuse them.
    if (g.authorization == nullptr) {
        OSStatus const status = AuthorizationCreate(nullptr, nullptr, kAuthorizationFlagDefaults, &g.authorization);
        if (status != errAuthorizationSuccess)
            throw zvCException(status, "AuthorizationCreate() failed.", __FILE__, __LINE__);
        if (g.authorization == nullptr)
            throw zvCException(-1, "m_refAuthorization is NULL.", __FILE__, __LINE__);
    }
    std::vector<std::string> command = folderToolCommand(g);
    std::vector<char*> arguments;
    // The tool path is passed separately, so element 0 is skipped; the argument list must end with
    // a null pointer. The char pointers point into command, which stays alive through the call.
    for (auto it = command.begin() + 1; it != command.end(); ++it)
        arguments.push_back(it->data());
    arguments.push_back(nullptr);
    return AuthorizationExecuteWithPrivileges(g.authorization, command[0].c_str(), kAuthorizationFlagDefaults,
                                              arguments.data(), nullptr);
}

void waitForProductFolder()
{
    // The folder is polled rather than assumed to exist: ten checks, 500 ms apart, give the tool
    // up to 5 s before a timeout of -120.
    for (int attempt = 0; attempt < 10; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (productFolderExists())
            return;
    }
    zvCException timeout(-120, "Timed out waiting for '%1' directory creation.", __FILE__, __LINE__);
    timeout.zvAddMsg(zvRootedPath(kProductFolder));
    throw timeout;
}

} // namespace

OSStatus ZVProductFolder::zvAssertZarvelinDir(std::string& errorText)
{
    OSStatus status = 0;
    zvCFunctionTracer tracer("ZVProductFolder::zvAssertZarvelinDir", &status, zvCFunctionTracer::eZVRetOSStatus);
    try {
        if (productFolderExists())
            return status;
        // Only the privileged run holds the maker's lock. The wait that follows does not, so other
        // callers are not blocked for those 5 s.
        status = withMaker([](FolderMaker& g) { return runMkdirWithRights(g); });
        // A cancel is not treated as an error: its status is returned with no errorText.
        if (status == errAuthorizationCanceled) {
            tracer.Trace("The authorization was cancelled by the user.", true);
            return status;
        }
        if (status != errAuthorizationSuccess)
            throw zvCException(status, "AuthorizationExecuteWithPrivileges() failed.", __FILE__, __LINE__);
        waitForProductFolder();
    } catch (zvCException& e) {
        // The exception's own code becomes the returned status. Other standard exceptions map to
        // -2 and anything else to -1.
        status = e.zvGetErrorCode();
        tracer.Trace(e, "");
        errorText = e.zvGetErrorMessage() + " errno=0";
    } catch (std::exception const& e) {
        status = -2;
        errorText = std::string("STL exception: ") + e.what();
        tracer.Trace(errorText.c_str(), true);
    } catch (...) {
        status = -1;
        errorText = "Unknown exception.";
        tracer.Trace(errorText.c_str(), true);
    }
    return status;
}

std::string ZVProductFolder::zvProductFolder()
{
    return zvRootedPath(kProductFolder);
}

bool ZVProductFolder::zvMakeProductFolder()
{
    std::string const folder = zvProductFolder();
    if (zvIsFolder(folder))
        return true;
    // The parent is everything before the last '/'. The zvIsFolder retry covers another process
    // making the folder between the first check and zvMakeFolder.
    std::string const parent = folder.substr(0, folder.rfind('/'));
    return zvMakeFolders(parent, 0755) && (zvMakeFolder(folder, 0775) || zvIsFolder(folder));
}

void ZVProductFolder::zvSetProductFolderTool(std::string const& toolPath, std::vector<std::string> const& arguments)
{
    withMaker([&](FolderMaker& g) {
        g.folderTool = toolPath;
        g.folderToolArguments = arguments;
    });
}

void ZVProductFolder::zvTerminate()
{
    // The rights are destroyed along with the reference, and the pointer is cleared so a later
    // assert creates fresh rights.
    withMaker([](FolderMaker& g) {
        if (g.authorization != nullptr)
            AuthorizationFree(g.authorization, kAuthorizationFlagDestroyRights);
        g.authorization = nullptr;
    });
}
