#pragma once
// POSIX paths and folders of the Mac client layer. Stateless; safe on any
// thread.
// Product paths go through zvRootedPath, so ZV_ROOT moves them.

// Special-folder domains and folder types understood by zvMakePath.
inline constexpr short kUserDomain = -32763;                              // $HOME/Library/...
inline constexpr short kLocalDomain = -32765;                             // /Library/...
inline constexpr unsigned int kDomainLibraryFolderType = 0x646c6962;      // 'dlib'
inline constexpr unsigned int kApplicationSupportFolderType = 0x61737570; // 'asup'
inline constexpr unsigned int kPreferencesFolderType = 0x70726566;        // 'pref'

// Writes the special folder of the domain and type (made when missing),
// then appends subFolders and fileName when they are non-empty. Throws
// zvCException on every failure: -50 for a null or zero-length buffer or
// a path that does not fit (the folder's own path included), -43 when the
// folder is unknown or cannot be made.
void zvMakePath(short domain, unsigned int folderType, char const* subFolders, char const* fileName, char* path,
                unsigned int size);

// Appends part to the NUL-terminated path held in a buffer of size bytes,
// with a "/" between them unless the path is empty, ends with "/" or the
// part begins with "/". A null or empty part: true, nothing changes. A null
// path, or a result that would not fit: false, nothing changes.
bool zvAppendPath(char* path, unsigned int size, char const* part);

// True for a non-null, non-empty text.
bool zvFileFolderNameValid(char const* name);
bool zvFileFolderNameValid(unsigned char const* name);

// Makes the folder and its missing parents, each with mode without the
// bits of mask (the process umask is left alone).
// True when the folder exists afterwards because it was there or its last
// mkdir succeeded; *error (when given) receives errno of a failing last
// mkdir. A relative name without "/" gives false.
bool zvCreatePath_Mac(char const* path, unsigned short mode, unsigned short mask, int* error);

// 0 when stat succeeds, -1 for a null or empty path, otherwise errno.
int zvFileExists(char const* szFilePath);

// True when the local routing daemon's program is installed.
bool zvTEBInstalled();
