/*
 * Reads and writes the two small text files in the rooted VOK folder: the loader opens the server
 * file through zvOpenSmallFile and reads at most 2048 bytes of it, while both savers make the
 * folder chain first and then write the whole text atomically. Every step traces its failure, and
 * each method reports the outcome through the traced result.
 */
#include "ZVVOKConfigFiles.h"

#include "ZVAtomicFile.h"
#include "ZVFdIO.h"
#include "ZVPathRoot.h"
#include "ZVScopedFd.h"
#include "ZVSmallFile.h"
#include "zvCFunctionTracer.h"
#include "zvPathUtils.h"

#include <cerrno>
#include <string>
#include <string_view>

namespace {

constexpr char kAppSupportFolder[] = "/Library/Application Support/";
constexpr char kVOKFolder[] = "/Library/Application Support/Zarvelin/VOK/";
constexpr char kYALConfigName[] = "ZVVOKYAL.cfg";
constexpr char kSystemNameConfigName[] = "ZVVOKSYS.cfg";
constexpr std::size_t kYALReadLimit = 2048;

// The application-support folder is made before the VOK folder inside it; the first failure stops
// the chain with its errno traced.
bool makeConfigFolders(zvCFunctionTracer& tracer)
{
    int error = 0;
    std::string const appSupport = zvRootedPath(kAppSupportFolder);
    std::string const vok = zvRootedPath(kVOKFolder);
    if (!zvCreatePath_Mac(appSupport.c_str(), 0775, 002, &error)) {
        tracer.TracePrintf("Can't create path '%s' errno = %d.", appSupport.c_str(), error);
        return false;
    }
    if (!zvCreatePath_Mac(vok.c_str(), 0775, 0, &error)) {
        tracer.TracePrintf("Can't create path '%s' errno = %d.", vok.c_str(), error);
        return false;
    }
    return true;
}

bool saveConfigText(zvCFunctionTracer& tracer, char const* fileName, char const* pathLabel, std::string_view text)
{
    if (!makeConfigFolders(tracer))
        return false;
    std::string const path = zvRootedPath(kVOKFolder) + fileName;
    // The text replaces the file whole, created with mode 0664; errno is traced as left by the
    // failed write.
    if (!zvWriteFileAtomically(path, text, 0664)) {
        tracer.TracePrintf("Can't write config file. %s = '%s' errno = %d.", pathLabel, path.c_str(), errno);
        return false;
    }
    return true;
}

} // namespace

bool ZVVOKConfigFiles::zvLoadYALServer(std::string& server)
{
    bool result = false;
    zvCFunctionTracer tracer("ZVVOKConfigFiles::zvLoadYALServer", &result, zvCFunctionTracer::eZVRetBool);
    std::string const path = zvRootedPath(kVOKFolder) + kYALConfigName;
    ZVScopedFd file;
    // Symbolic links are followed; any outcome but kRead, a missing file included, counts as
    // failure.
    if (zvOpenSmallFile(path, kZVSmallFileLimit, ZVFileLinks::kFollow, file) != ZVSmallFileRead::kRead) {
        tracer.TracePrintf("Can't open config file. kszZVVOKYALcfgPath = '%s'.", path.c_str());
        return result;
    }
    char buffer[kYALReadLimit];
    std::size_t const count = zvReadAll(file.get(), buffer, sizeof buffer).count;
    tracer.TracePrintf("sitNumRead = %zu.", count);
    // Takes the bytes as read, without trimming; a file longer than 2048 bytes gives only its
    // first 2048.
    server.assign(buffer, count);
    tracer.TracePrintf("strYALServer = '%s'.", server.c_str());
    result = true;
    return result;
}

bool ZVVOKConfigFiles::zvSaveYALServer(char const* server)
{
    bool result = false;
    zvCFunctionTracer tracer("ZVVOKConfigFiles::zvSaveYALServer", &result, zvCFunctionTracer::eZVRetBool);
    // A null text is refused before any folder is made.
    if (server == nullptr) {
        tracer.Trace("szYALAddr == NULL - exiting.", true);
        return result;
    }
    tracer.TracePrintf("strYALServer = '%s'.", server);
    result = saveConfigText(tracer, kYALConfigName, "kszZVVOKYALcfgPath", server);
    return result;
}

bool ZVVOKConfigFiles::zvSaveTEBSystemName(char const* name)
{
    bool result = false;
    zvCFunctionTracer tracer("ZVVOKConfigFiles::zvSaveTEBSystemName", &result, zvCFunctionTracer::eZVRetBool);
    if (name == nullptr) {
        tracer.Trace("szTEBSystemName == NULL - exiting.", true);
        return result;
    }
    tracer.TracePrintf("strTEBSystemName = '%s'.", name);
    result = saveConfigText(tracer, kSystemNameConfigName, "kszZVVOKSYScfgPath", name);
    return result;
}
