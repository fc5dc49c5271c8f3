/*
 * Keeps the program's load path in one heap string owned by this file and provides product
 * folders, temporary files, whole-file reads and removals. Every setter goes through
 * setLoadPathTo, which frees the old text before copying the new one with the replaceable copy
 * function, so a failed copy leaves the load path null. Wide paths are converted to UTF-8 before
 * they reach the C library.
 */
#include "ZVFileUtil.h"

#include "ZVAutoArray.h"
#include "ZVFolders.h"
#include "ZVPathRoot.h"
#include "ZVPortability.h"
#include "ZVScopedFd.h"
#include "ZVStringConv.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Owned here and released by zvFreeLoadPath, which each set also calls first.
char* g_lpszLoadPath = nullptr;
ZVLoadPathCopy gLoadPathCopy = ::strndup;

// Result codes: 2 for a null path in the removals, the rest from zvReadFile.
constexpr int kNullPath = 2;
constexpr int kCannotOpen = 36020;
constexpr int kNoBuffer = 36021;
constexpr int kReadError = 36022;

struct FileClose
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};

void setError(int* error, int value)
{
    if (error != nullptr)
        *error = value;
}

bool setLoadPathTo(char const* text, std::size_t length)
{
    zvFreeLoadPath();
    // Because the old text is freed first, a null text or a failing copy leaves the load path null
    // rather than stale.
    g_lpszLoadPath = text != nullptr ? gLoadPathCopy(text, length) : nullptr;
    return g_lpszLoadPath != nullptr;
}

} // namespace

std::wstring getApplicationDataPath(wchar_t const* name, zvAppDataLocation, bool)
{
    bool const daemon = name != nullptr && wcsicmp(name, L"ZVVOKSrv") == 0;
    return A2Wstring(
        zvRootedPath(daemon ? "/Library/Application Support/Zarvelin/VOK/" : "/Library/Application Support/Zarvelin/"));
}

char const* zvLoadPath()
{
    return g_lpszLoadPath;
}

bool zvSetLoadPath(char const* folder)
{
    return setLoadPathTo(folder, folder != nullptr ? std::strlen(folder) : 0);
}

bool zvSetLoadPathToFolderOf(char const* programPath)
{
    char const* const slash = programPath != nullptr ? std::strrchr(programPath, '/') : nullptr;
    // Example: "/usr/bin/prog" has its last slash at offset 8, so "/usr/bin" is copied; "/prog"
    // gives offset 0 and the empty text, and a null path gives a null load path.
    return setLoadPathTo(programPath, slash != nullptr ? static_cast<std::size_t>(slash - programPath) : 0);
}

void zvFreeLoadPath()
{
    std::free(g_lpszLoadPath);
    g_lpszLoadPath = nullptr;
}

void zvSetLoadPathCopy(ZVLoadPathCopy copy)
{
    // Null falls back to strndup so that gLoadPathCopy is never null when setLoadPathTo calls it.
    gLoadPathCopy = copy != nullptr ? copy : ::strndup;
}

std::wstring getServiceDirectoryPath()
{
    return g_lpszLoadPath != nullptr ? A2Wstring(g_lpszLoadPath) : std::wstring();
}

int getShortPathName(std::wstring const& path, std::wstring& out)
{
    out = path;
    return 0;
}

bool dir_exists(std::string const& path)
{
    return zvIsFolder(path);
}

bool zvGetTMPFileName(char const* prefix, std::string& out)
{
    std::string name = std::string(prefix != nullptr ? prefix : "") + "XXXXXX";
    // mkstemp rewrites the six X characters inside name itself, so name holds the created file's
    // real name once it succeeds; it returns -1 on failure.
    if (!ZVScopedFd(::mkstemp(name.data())))
        return false;
    out = name;
    return true;
}

int zvReadFile(std::string const& path, std::string& out, unsigned long pieceSize, int* error)
{
    std::unique_ptr<std::FILE, FileClose> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        setError(error, errno);
        return kCannotOpen;
    }
    zv_auto_array<char> piece;
    if (piece.zvAllocate(pieceSize) == nullptr)
        return kNoBuffer;
    std::size_t got;
    // fread gives 0 both at end of file and on an error, so ferror afterwards tells them apart;
    // out keeps whatever was appended before a read error.
    while ((got = std::fread(piece.get(), 1, pieceSize, file.get())) > 0)
        out.append(piece.get(), got);
    if (std::ferror(file.get()) != 0) {
        setError(error, errno);
        return kReadError;
    }
    return 0;
}

// UTF-8 names the very file; a lossy narrowing could name another one.
int zvwremove(wchar_t const* path)
{
    return path == nullptr ? kNullPath : std::remove(W2Astring(path).c_str());
}

int zvwrmdir(wchar_t const* path)
{
    return path == nullptr ? kNullPath : ::rmdir(W2Astring(path).c_str());
}
