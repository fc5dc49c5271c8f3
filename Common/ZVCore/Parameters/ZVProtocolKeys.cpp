/*
 * Reads each keys file into a ZVProtocolKeySettings and keeps one copy per process.
 * zvLoadProtocolKeys reads the file through readTrustedFile, which caps its size, refuses links
 * and checks owner and mode on the status of that same read. It then parses the text into
 * name/value pairs and takes each setting only if its check passes, with the parameter key put in
 * upper case. zvProtocolKeysFile and zvSharedEngineKeysFile keep their result in a function-local
 * static, so each file is read on first call only, and the other accessors return references into
 * those statics.
 */
#include "ZVProtocolKeys.h"

#include "ZVKeyValueText.h"
#include "ZVPathRoot.h"
#include "ZVSmallFile.h"
#include "ZVStringConv.h"
#include "ZVTrace.h"

#include <cctype>
#include <sys/stat.h>

namespace {

constexpr char kSettingsPath[] = "/Library/Application Support/Zarvelin/ZVProtocolKeys.cfg";
constexpr char kSharedEngineSettingsPath[] = "/Library/Application Support/Zarvelin/ZVSharedEngineKeys.cfg";
constexpr char kParameterKeyName[] = "ParameterKey";
constexpr char kPassPhraseName[] = "SystemPassPhrase";
// The file holds two short lines; anything larger is not ours.
constexpr std::size_t kMaxSettingsFileSize = 64 * 1024;

// The record is logged in every case, but the text with the path is built only when tracing is on.
// problem is a fixed phrase or a setting's name, never a value read from the file.
void traceProblem(std::string const& path, wchar_t const* problem)
{
    ZVTrace record(true);
    record << eZVSeverityError;
    if (record.isTracing())
        record << L"ZVProtocolKeys: '" << A2Wstring(path) << L"' " << problem << L" No key is taken from it.";
    record.log();
}

bool readableByOthers(struct stat const& info)
{
    // Any group or other read bit refuses the file under kOwnerOnly: mode 0640 has S_IRGRP and is
    // refused, while 0600 passes.
    return (info.st_mode & (S_IRGRP | S_IROTH)) != 0;
}

// Not following a link, and checked on the open descriptor, so that the file
// read is the file checked.
bool readTrustedFile(std::string const& path, ZVKeysFileReaders readers, std::string& text, struct stat& info)
{
    ZVSmallFileRead const read = zvReadSmallFile(path, kMaxSettingsFileSize, ZVFileLinks::kRefuse, text, &info);
    // A missing file gets its own message, apart from links, unreadable files and files that are
    // too large.
    if (read == ZVSmallFileRead::kMissing) {
        traceProblem(path, L"is missing.");
        return false;
    }
    if (read != ZVSmallFileRead::kRead) {
        traceProblem(path, L"is a link, cannot be read or is not a small regular file.");
        return false;
    }
    // Checked on the status filled by the same read, not by a second stat of the path.
    if (!zvIsTrustedSettingsFile(info)) {
        traceProblem(path, L"is not owned by root and writable only by its owner.");
        return false;
    }
    if (readers == ZVKeysFileReaders::kOwnerOnly && readableByOthers(info)) {
        traceProblem(path, L"may be read by its group or others: it must be readable by its owner alone (mode 0600).");
        return false;
    }
    return true;
}

bool isParameterKey(std::string const& value)
{
    // Exactly 32 characters, each a hex digit in either case. Lower case is accepted here because
    // zvLoadProtocolKeys upper-cases the key afterwards.
    if (value.size() != 32)
        return false;
    for (char c : value)
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0)
            return false;
    return true;
}

bool isPassPhrase(std::string const& value)
{
    // An empty phrase is refused. Space counts as printable, but a tab or other control character
    // makes the whole phrase malformed.
    if (value.empty())
        return false;
    for (char c : value)
        if (std::isprint(static_cast<unsigned char>(c)) == 0)
            return false;
    return true;
}

// Gives "" on a missing or malformed setting, so that one bad value does not stop the other from
// being taken.
std::string setting(ZVKeyValueMap const& values, char const* name, bool (*valid)(std::string const&),
                    std::string const& path)
{
    auto const found = values.find(name);
    if (found == values.end()) {
        traceProblem(path, (L"has no " + A2Wstring(name) + L".").c_str());
        return std::string();
    }
    if (!valid(found->second)) {
        traceProblem(path, (A2Wstring(name) + L" is malformed.").c_str());
        return std::string();
    }
    return found->second;
}

} // namespace

ZVProtocolKeySettings zvLoadProtocolKeys(std::string const& path, ZVKeysFileReaders readers, struct stat* read)
{
    // Zeroed first, so that every early return leaves the caller an all-zero status.
    if (read != nullptr)
        *read = {};
    std::string text;
    struct stat info
    {
    };
    // A refused file gives both settings empty and leaves the status zero.
    if (!readTrustedFile(path, readers, text, info))
        return ZVProtocolKeySettings();
    // The status is copied once the file is accepted, even if both of its values later prove
    // malformed.
    if (read != nullptr)
        *read = info;
    ZVKeyValueMap values;
    zvParseKeyValueText(text, values);
    // The two settings are checked one by one, so a good key with a bad phrase gives the key
    // alone, and complete() is then false.
    ZVProtocolKeySettings settings{setting(values, kParameterKeyName, isParameterKey, path),
                                   setting(values, kPassPhraseName, isPassPhrase, path)};
    // Stored in upper case, so a key written in lower case in the file compares equal to the same
    // key written in upper case.
    ToUpper(settings.parameterKey);
    return settings;
}

namespace {

ZVKeysFile readKeysFile(std::string const& path, ZVKeysFileReaders readers)
{
    ZVKeysFile file;
    file.keys = zvLoadProtocolKeys(path, readers, &file.status);
    return file;
}

} // namespace

ZVKeysFile const& zvProtocolKeysFile()
{
    // Set up once on first call; C++ makes that first call safe when threads race to it. A file
    // changed later is not read again by this process.
    static ZVKeysFile const file = readKeysFile(zvProtocolKeysPath(), ZVKeysFileReaders::kAnyone);
    return file;
}

ZVKeysFile const& zvSharedEngineKeysFile()
{
    // kOwnerOnly: this file must be readable by its owner alone, unlike the protocol keys file.
    static ZVKeysFile const file = readKeysFile(zvSharedEngineKeysPath(), ZVKeysFileReaders::kOwnerOnly);
    return file;
}

ZVProtocolKeySettings const& zvSharedEngineKeys()
{
    return zvSharedEngineKeysFile().keys;
}

std::string zvProtocolKeysPath()
{
    // Placed under the process's path root by zvRootedPath.
    return zvRootedPath(kSettingsPath);
}

std::string zvSharedEngineKeysPath()
{
    return zvRootedPath(kSharedEngineSettingsPath);
}

std::string const& zvParameterKey()
{
    return zvProtocolKeysFile().keys.parameterKey;
}

std::string const& zvSystemPassPhrase()
{
    return zvProtocolKeysFile().keys.systemPassPhrase;
}
