#pragma once
// Product folders, temporary files, whole-file reading and removal. Paths on
// disk are UTF-8; product paths lie under the path root (ZVPathRoot.h).
// Re-entrant.
#include <string>

// The program's folder, allocated with malloc and freed with free by the
// program that sets it, at start and before any thread reads it; null
// until then.
extern char* g_lpszLoadPath;

// Passed by callers; the path does not depend on it.
enum zvAppDataLocation
{
    eZVAppDataCommon = 0,
    eZVAppDataUser = 1
};

// The routing daemon's folder for "ZVVOKSrv" (any case), otherwise the
// product's support folder, with a final "/".
std::wstring getApplicationDataPath(wchar_t const* name, zvAppDataLocation location, bool create);
// g_lpszLoadPath as wide text; empty while it is not set.
std::wstring getServiceDirectoryPath();
// out becomes a copy of path; 0.
int getShortPathName(std::wstring const& path, std::wstring& out);

bool dir_exists(std::string const& path);

// Makes a new empty file named prefix + six unique characters and returns
// its name in out; false when that fails.
bool zvGetTMPFileName(char const* prefix, std::string& out);

// Appends the whole file to out, read in pieces of pieceSize bytes: 0;
// 36020 it cannot be opened, 36021 no piece buffer (also for a piece size
// of 0), 36022 a read error; *error (when given) gets errno for 36020 and
// 36022.
int zvReadFile(std::string const& path, std::string& out, unsigned long pieceSize, int* error);

// remove / rmdir of the path in UTF-8: their result; 2 for a null path.
int zvwremove(wchar_t const* path);
int zvwrmdir(wchar_t const* path);
