#pragma once
// The protocol secrets a program shares with its servers: a parameter key
// (32 hexadecimal digits, AES-128) and a system pass phrase (printable
// text). No program holds a value of its own: each set is read from a
// settings file under the path root with the lines "ParameterKey = ..." and
// "SystemPassPhrase = ...". A missing, refused or malformed value is ""
// (no key), traced with the file's path; a value is never traced.
//
// Two sets, each in a file of its own that the package ships:
// - the protocol keys, "/Library/Application Support/Zarvelin/
//   ZVProtocolKeys.cfg", which every user may read (each user's login
//   controller logs on and deciphers with them);
// - the shared-engine service's, ".../ZVSharedEngineKeys.cfg", which only
//   the service's token uses and root alone may read: a backend loads them
//   before it gives up root.
#include <string>
#include <sys/stat.h>

struct ZVProtocolKeySettings
{
    std::string parameterKey;     // upper case; "" when there is none
    std::string systemPassPhrase; // "" when there is none

    bool complete() const { return !parameterKey.empty() && !systemPassPhrase.empty(); }
};

// Who besides the file's owner may read a keys file.
enum class ZVKeysFileReaders
{
    kAnyone,
    kOwnerOnly, // a file the group or others may read is refused
};

// A keys file as the process read it: its keys, and the status of the
// file they came from (all zero when none was taken from it).
struct ZVKeysFile
{
    ZVProtocolKeySettings keys;
    struct stat status
    {
    };
};

// Each set is read once per process on first use (safe under concurrent
// first use); the references stay valid for the life of the process.
std::string const& zvParameterKey();
std::string const& zvSystemPassPhrase();
ZVProtocolKeySettings const& zvSharedEngineKeys();
ZVKeysFile const& zvProtocolKeysFile();
ZVKeysFile const& zvSharedEngineKeysFile();
// The keys files as this process reads them, for the lines that name them.
std::string zvProtocolKeysPath();
std::string zvSharedEngineKeysPath();

// What the file at path gives: the file is accepted only when it is a
// regular file (not a link) owned by root, or by the process's own user
// when not running as root, not writable by group or others, and with
// kOwnerOnly not readable by them either. A missing or refused file gives
// no key, a missing line or malformed value none for that value. read
// (when given) gets the status of the file read, all zero for a missing or
// refused one.
ZVProtocolKeySettings zvLoadProtocolKeys(std::string const& path,
                                         ZVKeysFileReaders readers = ZVKeysFileReaders::kAnyone,
                                         struct stat* read = nullptr);
