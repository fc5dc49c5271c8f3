/*
 * Judges whether the shared-engine keys are ones any local user could know, and keeps a notice
 * file to match. zvJudgeSharedEngineKeys compares a SHA-256 of the key and phrase with the
 * built-in digests, then compares the engine set with the protocol set.
 * zvKeepSharedEngineKeysNotice writes a notice naming each judged file by device, inode, size and
 * modification time, or removes the notice when the keys are the site's own. It returns the
 * warning line. zvSharedEngineKeysNoticeStands reads the notice back for programs that cannot read
 * the keys, and checks that each file it names still has the same identity.
 */
#include "ZVSharedEngineKeysNotice.h"

#include "CommonDigest.h"
#include "ZVAtomicFile.h"
#include "ZVHexUtil.h"
#include "ZVKeyValueText.h"
#include "ZVPathRoot.h"
#include "ZVShippedKeysDigests.h"
#include "ZVSmallFile.h"
#include "ZVStringConv.h"
#include "ZVTrace.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

constexpr char kNoticePath[] = "/Library/Application Support/Zarvelin/ZVSharedEngineKeys.notice";
// These names are the line names that noticeText writes and zvSharedEngineKeysNoticeStands looks
// up; changing only one side means no notice ever stands.
constexpr char kEngineFileName[] = "SharedEngineKeys";
constexpr char kProtocolFileName[] = "ProtocolKeys";
// A notice holds a comment and two short lines.
constexpr std::size_t kMaxNoticeSize = 4096;
// Appended to each warning line, after the path of the keys file.
constexpr char kHowToMend[] = ": set the site's own keys there and in the shared-engine service, different from "
                              "those in ZVProtocolKeys.cfg";

// Upper case, as the built-in digests are written.
std::string hexDigest(std::string const& text)
{
    unsigned char digest[CC_SHA256_DIGEST_LENGTH] = {};
    // CC_SHA256 returns null on failure, and the digest is then "".
    if (CC_SHA256(text.data(), static_cast<CC_LONG>(text.size()), digest) == nullptr)
        return std::string();
    std::wstring hex;
    // 32 digest bytes give 64 hex characters.
    zvBinToHexStr(digest, sizeof digest, hex);
    return W2Astring(hex);
}

bool areShippedKeys(ZVProtocolKeySettings const& keys)
{
    // The newline keeps key and phrase apart, so key "AB" with phrase "C" hashes differently from
    // key "A" with phrase "BC". The key is already in upper case from loading.
    std::string const digest = hexDigest(keys.parameterKey + "\n" + keys.systemPassPhrase);
    for (char const* shipped : kZVShippedKeysDigests)
        if (digest == shipped)
            return true;
    return false;
}

// Which file it is and whether it changed: a file written again, even with
// the same bytes, gets a new modification time.
std::string fileIdentity(struct stat const& status)
{
    char nanoseconds[16];
    // Padded to nine digits, so 100 s and 5 ns give "100.000000005" and not "100.5", which would
    // read as half a second.
    std::snprintf(nanoseconds, sizeof nanoseconds, "%09ld", static_cast<long>(status.st_mtim.tv_nsec));
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino) + ":" + std::to_string(status.st_size) +
           ":" + std::to_string(status.st_mtim.tv_sec) + "." + nanoseconds;
}

// "" when path is not a regular file now.
std::string currentIdentity(std::string const& path)
{
    struct stat status
    {
    };
    // lstat, so a link at the path gives "" rather than its target's identity, and namesFileAsItIs
    // never matches "".
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::string();
    return fileIdentity(status);
}

std::string noticeText(ZVSharedEngineKeysStanding standing, ZVKeysFile const& engine, ZVKeysFile const& protocol)
{
    std::string text = "# Kept by root while ZVSharedEngineKeys.cfg holds keys that every local user can know\n"
                       "# (the README says how to set the site's own): the files found so.\n";
    // The engine file is always named. The protocol file is named only for kProtocolKeys, because
    // only then does the finding depend on it.
    text += std::string(kEngineFileName) + " = " + fileIdentity(engine.status) + "\n";
    if (standing == ZVSharedEngineKeysStanding::kProtocolKeys)
        text += std::string(kProtocolFileName) + " = " + fileIdentity(protocol.status) + "\n";
    return text;
}

void traceNoticeFailure(wchar_t const* what, std::string const& path, int error)
{
    ZVTrace record(true);
    record << eZVSeverityError;
    if (record.isTracing())
        record << L"ZVSharedEngineKeysNotice: can't " << what << L" '" << A2Wstring(path) << L"': "
               << A2Wstring(std::strerror(error));
    record.log();
}

// Written only when it says something new, so that a job does not touch a
// notice that stands.
void keepNotice(std::string const& text)
{
    std::string const path = zvSharedEngineKeysNoticePath();
    if (text.empty()) {
        // ENOENT means there is already no notice, which is what is wanted, so only other errors
        // are traced.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            traceNoticeFailure(L"remove", path, errno);
        return;
    }
    std::string current;
    // An unchanged notice is left alone. A link or an unreadable notice does not match, so it is
    // written again.
    if (zvReadSmallFile(path, kMaxNoticeSize, ZVFileLinks::kRefuse, current) == ZVSmallFileRead::kRead &&
        current == text)
        return;
    // Mode 0644, so the user-side programs can read the notice.
    if (!zvWriteFileAtomically(path, text, 0644))
        traceNoticeFailure(L"write", path, errno);
}

bool namesFileAsItIs(ZVKeyValueMap const& notice, char const* name, std::string const& path)
{
    auto const named = notice.find(name);
    // A recorded identity that is empty never matches.
    return named != notice.end() && !named->second.empty() && named->second == currentIdentity(path);
}

} // namespace

ZVSharedEngineKeysStanding zvJudgeSharedEngineKeys(ZVProtocolKeySettings const& engine,
                                                   ZVProtocolKeySettings const& protocol)
{
    // An incomplete set counts as kOwn, so missing or malformed keys keep no notice.
    if (!engine.complete())
        return ZVSharedEngineKeysStanding::kOwn;
    // Checked before comparing with the protocol keys, so a shipped set that equals the protocol
    // keys gives kShipped, and its notice has no ProtocolKeys line.
    if (areShippedKeys(engine))
        return ZVSharedEngineKeysStanding::kShipped;
    // Both values must match; a shared key with a different phrase is kOwn.
    if (engine.parameterKey == protocol.parameterKey && engine.systemPassPhrase == protocol.systemPassPhrase)
        return ZVSharedEngineKeysStanding::kProtocolKeys;
    return ZVSharedEngineKeysStanding::kOwn;
}

std::string zvSharedEngineKeysWarning(ZVSharedEngineKeysStanding standing, std::string const& path)
{
    switch (standing) {
    case ZVSharedEngineKeysStanding::kShipped:
        return "The shared-engine keys in " + path +
               " are the ones the package ships, so any local user can mint the shared-engine relay's token" +
               kHowToMend;
    case ZVSharedEngineKeysStanding::kProtocolKeys:
        return "The shared-engine keys in " + path +
               " are those of ZVProtocolKeys.cfg, which every user may read, so any local user can mint the "
               "shared-engine relay's token" +
               kHowToMend;
    case ZVSharedEngineKeysStanding::kOwn:
        break;
    }
    return std::string();
}

std::string zvKeepSharedEngineKeysNotice(ZVKeysFile const& engine, ZVKeysFile const& protocol)
{
    ZVSharedEngineKeysStanding const standing = zvJudgeSharedEngineKeys(engine.keys, protocol.keys);
    // For kOwn the text is "", which makes keepNotice remove the notice.
    keepNotice(standing == ZVSharedEngineKeysStanding::kOwn ? std::string() : noticeText(standing, engine, protocol));
    return zvSharedEngineKeysWarning(standing, zvSharedEngineKeysPath());
}

std::string zvKeepSharedEngineKeysNotice()
{
    // Uses the sets as first read by this process, so the notice records the identities of the
    // files as they were at that read.
    return zvKeepSharedEngineKeysNotice(zvSharedEngineKeysFile(), zvProtocolKeysFile());
}

bool zvSharedEngineKeysNoticeStands()
{
    std::string text;
    struct stat status
    {
    };
    // The notice must be read without following a link and must pass the same owner and mode check
    // as a keys file.
    if (zvReadSmallFile(zvSharedEngineKeysNoticePath(), kMaxNoticeSize, ZVFileLinks::kRefuse, text, &status) !=
            ZVSmallFileRead::kRead ||
        !zvIsTrustedSettingsFile(status))
        return false;
    ZVKeyValueMap notice;
    zvParseKeyValueText(text, notice);
    // A ProtocolKeys line, when present, must match too; a notice without one (kShipped) depends
    // on the engine file alone.
    return namesFileAsItIs(notice, kEngineFileName, zvSharedEngineKeysPath()) &&
           (notice.count(kProtocolFileName) == 0 || namesFileAsItIs(notice, kProtocolFileName, zvProtocolKeysPath()));
}

std::string zvSharedEngineKeysNoticePath()
{
    return zvRootedPath(kNoticePath);
}
