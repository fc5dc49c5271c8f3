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
constexpr char kBuiltInParameterKey[] = "7A3F09C4E15B62D8940BA7C3F61E58D2";
constexpr char kBuiltInSystemPassPhrase[] = "Kv7-Rq2.Wm9_Tx";
constexpr char kParameterKeyName[] = "ParameterKey";
constexpr char kPassPhraseName[] = "SystemPassPhrase";
// The file holds two short lines; anything larger is not ours.
constexpr std::size_t kMaxSettingsFileSize = 64 * 1024;

void traceProblem(std::string const& path, wchar_t const* problem)
{
    ZVTrace record(true);
    record << eZVSeverityError;
    if (record.isTracing())
        record << L"ZVProtocolKeys: '" << A2Wstring(path) << L"' " << problem << L" Using the built-in value.";
    record.log();
}

// Not following a link, and checked on the open descriptor, so that the file
// read is the file checked.
bool readTrustedFile(std::string const& path, std::string& text)
{
    struct stat info
    {
    };
    ZVSmallFileRead const read = zvReadSmallFile(path, kMaxSettingsFileSize, ZVFileLinks::kRefuse, text, &info);
    if (read == ZVSmallFileRead::kMissing)
        return false;
    if (read != ZVSmallFileRead::kRead) {
        traceProblem(path, L"is a link, cannot be read or is not a small regular file.");
        return false;
    }
    if (!zvIsTrustedSettingsFile(info)) {
        traceProblem(path, L"is not owned by root and writable only by its owner.");
        return false;
    }
    return true;
}

bool isParameterKey(std::string const& value)
{
    if (value.size() != 32)
        return false;
    for (char c : value)
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0)
            return false;
    return true;
}

bool isPassPhrase(std::string const& value)
{
    if (value.empty())
        return false;
    for (char c : value)
        if (std::isprint(static_cast<unsigned char>(c)) == 0)
            return false;
    return true;
}

std::string settingOrDefault(ZVKeyValueMap const& values, char const* name, bool (*valid)(std::string const&),
                             char const* builtIn, std::string const& path)
{
    auto const found = values.find(name);
    if (found == values.end())
        return builtIn;
    if (!valid(found->second)) {
        traceProblem(path, (A2Wstring(name) + L" is malformed.").c_str());
        return builtIn;
    }
    return found->second;
}

} // namespace

ZVProtocolKeySettings zvLoadProtocolKeys(std::string const& path)
{
    ZVKeyValueMap values;
    std::string text;
    if (readTrustedFile(path, text))
        zvParseKeyValueText(text, values);
    ZVProtocolKeySettings settings{
        settingOrDefault(values, kParameterKeyName, isParameterKey, kBuiltInParameterKey, path),
        settingOrDefault(values, kPassPhraseName, isPassPhrase, kBuiltInSystemPassPhrase, path)};
    ToUpper(settings.parameterKey);
    return settings;
}

namespace {

ZVProtocolKeySettings const& protocolKeys()
{
    static ZVProtocolKeySettings const settings = zvLoadProtocolKeys(zvRootedPath(kSettingsPath));
    return settings;
}

} // namespace

std::string const& zvParameterKey()
{
    return protocolKeys().parameterKey;
}

std::string const& zvSystemPassPhrase()
{
    return protocolKeys().systemPassPhrase;
}
