#pragma once
// The two protocol secrets that every program shares with its servers: the
// fixed parameter key (32 upper-case hexadecimal digits, AES-128) and the
// fixed system pass phrase (printable text). Each is a setting whose default
// is the value built into the programs; the root-owned file
// "/Library/Application Support/Zarvelin/ZVProtocolKeys.cfg" (under the
// path root) may replace them with the lines "ParameterKey = ..." and
// "SystemPassPhrase = ...". Neither value is ever traced.
#include <string>

struct ZVProtocolKeySettings
{
    std::string parameterKey;
    std::string systemPassPhrase;
};

// Read once per process on first use (safe under concurrent first use);
// the references stay valid for the life of the process.
std::string const& zvParameterKey();
std::string const& zvSystemPassPhrase();

// What the file at path gives: the file is accepted only when it is a
// regular file (not a link) owned by root, or by the process's own user
// when not running as root, and not writable by group or others. A missing
// file or line, or a refused file, gives the built-in value; a malformed
// value is traced (without the value) and gives the built-in value.
ZVProtocolKeySettings zvLoadProtocolKeys(std::string const& path);
