/*
 * Builds paths under a domain's Library folder, creating the folders along the way. zvMakePath
 * maps a domain and folder type to a folder and creates it. It then copies the folder into the
 * caller's buffer and appends sub-folders and a file name with zvAppendPath, throwing zvCException
 * on any failure. The local domain lies under the path root and the user domain under $HOME. Also
 * checks whether a path exists with stat, and whether the zvtebd file under the product's support
 * folder exists.
 */
#include "zvPathUtils.h"

#include "ZVCreatePath.h"
#include "ZVPathRoot.h"
#include "zvCException.h"
#include "zvCFunctionTracer.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

// The library folder of a domain: the product's one (under the path root)
// or the user's own, which only its owner may enter.
bool domainLibrary(short domain, std::string& library, unsigned short& mode)
{
    if (domain == kLocalDomain) {
        library = zvRootedPath("/Library");
        // The mode applies to any folder created on the way to the result.
        mode = 0755;
        return true;
    }
    char const* home = std::getenv("HOME");
    // A HOME that is unset or not absolute gives no user library, which ends as kFileNotFoundErr.
    if (domain != kUserDomain || home == nullptr || home[0] != '/')
        return false;
    library = std::string(home) + "/Library";
    mode = 0700;
    return true;
}

char const* folderSuffix(unsigned int folderType)
{
    switch (folderType) {
    case kDomainLibraryFolderType:
        // An empty suffix leaves the library folder itself.
        return "";
    case kApplicationSupportFolderType:
        return "/Application Support";
    case kPreferencesFolderType:
        return "/Preferences";
    default:
        return nullptr;
    }
}

// The special-folder look-up with creation.
int findFolder(short domain, unsigned int folderType, std::string& folder)
{
    std::string library;
    unsigned short mode = 0;
    char const* suffix = folderSuffix(folderType);
    if (suffix == nullptr || !domainLibrary(domain, library, mode))
        return kFileNotFoundErr;
    folder = library + suffix;
    // 022 is the mask given to folder creation; the folder must exist or be made for the look-up
    // to succeed.
    return zvCreatePath_Mac(folder.c_str(), mode, 022, nullptr) ? 0 : kFileNotFoundErr;
}

int copyFolderPath(std::string const& folder, char* path, unsigned int size)
{
    // There must be room for the NUL: a 10-character folder needs a size of at least 11.
    if (folder.size() >= size)
        return kParamErr;
    std::memcpy(path, folder.c_str(), folder.size() + 1);
    return 0;
}

} // namespace

void zvMakePath(short domain, unsigned int folderType, char const* subFolders, char const* fileName, char* path,
                unsigned int size)
{
    if (path == nullptr)
        throw zvCException(kParamErr, "zvMakePath: output buffer is NULL.", __FILE__, __LINE__);
    if (size == 0)
        throw zvCException(kParamErr, "zvMakePath: output buffer is zero length.", __FILE__, __LINE__);
    std::string folder;
    if (int const err = findFolder(domain, folderType, folder); err != 0)
        throw zvCException(err, "zvMakePath: FSFindFolder failed.", __FILE__, __LINE__);
    if (int const err = copyFolderPath(folder, path, size); err != 0)
        throw zvCException(err, "zvMakePath: FSRefMakePath failed.", __FILE__, __LINE__);
    // A null or empty sub-folder or file name is skipped, not treated as an error.
    if (zvFileFolderNameValid(subFolders) && !zvAppendPath(path, size, subFolders))
        throw zvCException(kParamErr, "zvMakePath: Can't append SubFolders Path - output buffer might be too small.",
                           __FILE__, __LINE__);
    if (zvFileFolderNameValid(fileName) && !zvAppendPath(path, size, fileName))
        throw zvCException(kParamErr, "zvMakePath: Can't append File Name - output buffer might be too small.",
                           __FILE__, __LINE__);
}

bool zvAppendPath(char* path, unsigned int size, char const* part)
{
    if (part == nullptr)
        return true;
    if (path == nullptr)
        return false;
    if (part[0] == '\0')
        return true;
    // strnlen stops at size, so an unterminated buffer is not read past its end.
    std::size_t const pathLength = ::strnlen(path, size);
    if (pathLength == size)
        return false; // no NUL inside the buffer: nothing safe to append to
    // An empty path has no last character to look at; the part then stands
    // alone, so a relative part stays relative.
    bool const separator = pathLength > 0 && path[pathLength - 1] != '/' && part[0] != '/';
    std::size_t const partLength = std::strlen(part);
    // The >= counts the NUL: path "/a" and part "b" make "/a/b", 4 characters, so size must be at
    // least 5.
    if (pathLength + partLength + (separator ? 1 : 0) >= size)
        return false;
    char* end = path + pathLength;
    if (separator)
        *end++ = '/';
    // The part's own NUL is copied too, ending the path.
    std::memcpy(end, part, partLength + 1);
    return true;
}

bool zvFileFolderNameValid(char const* name)
{
    return name != nullptr && name[0] != '\0';
}

bool zvFileFolderNameValid(unsigned char const* name)
{
    return name != nullptr && name[0] != '\0';
}

bool zvCreatePath_Mac(char const* path, unsigned short mode, unsigned short mask, int* error)
{
    // A null path fails without calling zvCreateFolders; otherwise the folders are made, split on
    // "/", with the given mode and mask.
    return path != nullptr && zvCreateFolders(path, "/", mode, mask, error);
}

int zvFileExists(char const* szFilePath)
{
    // -1 for a null or empty path, which stays apart from the errno values returned below.
    int result = -1;
    zvCFunctionTracer tracer("zvFileExists", &result, zvCFunctionTracer::eZVRetInt);
    if (!zvFileFolderNameValid(szFilePath)) {
        tracer.Trace("szFilePath is NULL or empty.", true);
        return result;
    }
    struct stat info;
    // 0 whenever stat succeeds, directories included; otherwise stat's errno is returned.
    if (::stat(szFilePath, &info) == 0) {
        result = 0;
        tracer.Trace("File found.", true);
    } else {
        result = errno;
        tracer.TracePrintf("File not found. stat() failed. errno = %d.", result);
    }
    return result;
}

bool zvTEBInstalled()
{
    return zvFileExists(zvRootedPath("/Library/Application Support/Zarvelin/VOK/zvtebd").c_str()) == 0;
}
