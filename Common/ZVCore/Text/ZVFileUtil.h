#pragma once
// Product folders, temporary files, whole-file reading and removal. Paths on
// disk are UTF-8; product paths lie under the path root (ZVPathRoot.h).
// Re-entrant.
#include <cstddef>
#include <string>

// The load path: the program's folder, which this file alone holds. A
// program sets it at start, before any thread reads it, and frees it at
// its end; null until set and after a failed set.
char const* zvLoadPath();
// The load path becomes a copy of folder: true; false (the load path null)
// for a null folder or when the copy fails.
bool zvSetLoadPath(char const* folder);
// The same with programPath cut before its last "/" (the empty text when it
// has none).
bool zvSetLoadPathToFolderOf(char const* programPath);
void zvFreeLoadPath();

// How the setters copy their text (strndup by default); tests put a copy
// that fails in its place, null restores strndup. Call from one thread.
using ZVLoadPathCopy = char* (*)(char const* text, std::size_t length);
void zvSetLoadPathCopy(ZVLoadPathCopy copy);

// Passed by callers; the path does not depend on it.
enum zvAppDataLocation
{
    eZVAppDataCommon = 0,
    eZVAppDataUser = 1
};

// The routing daemon's folder for "ZVVOKSrv" (any case), otherwise the
// product's support folder, with a final "/".
std::wstring getApplicationDataPath(wchar_t const* name, zvAppDataLocation location, bool create);
// The load path as wide text; empty while it is not set.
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
