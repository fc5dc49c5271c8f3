/*
 * These tests cover how zvJudgeSharedEngineKeys ranks the shared-engine keys (the shipped set, a
 * copy of the readable protocol keys, or the site's own), the warning text for each ranking, and
 * the notice file that keeping the warning leaves behind. KeysTree points ZV_ROOT at a fresh
 * temporary directory, so both keys paths and the notice path resolve inside it. It writes the two
 * keys files with their modes and reads them under the rules the backends use. The notice tests
 * then change files after a judgement and check whether zvSharedEngineKeysNoticeStands still
 * holds.
 */
#include "ZVSharedEngineKeysNotice.h"
#include "CommonDigest.h"
#include "ScopedEnv.h"
#include "ShippedKeys.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using zvtest::kSiteEngineKeys;
constexpr char kOtherSiteKeys[] = "ParameterKey = 5C0E19A7D2B84F6310E9C7A5B3D1F086\nSystemPassPhrase = our phrase\n";

std::string shipped(char const* name)
{
    return zvtest::readAll(zvtest::shippedKeysFile(name));
}

// The shipped engine keys with the key in lower case and the pass phrase
// changed: each is read as it is meant.
std::string shippedKeyInLowerCase()
{
    std::string text = shipped("ZVSharedEngineKeys.cfg");
    // 15 is the length of "ParameterKey = ", so the following 32 characters are the key's hex
    // digits.
    std::size_t const key = text.find("ParameterKey = ") + 15;
    for (std::size_t i = key; i < key + 32; ++i)
        text[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    return text;
}

std::string shippedWithOtherPhrase()
{
    std::string text = shipped("ZVSharedEngineKeys.cfg");
    // Everything from the pass phrase line to the end is replaced, so any line after it is
    // dropped.
    return text.replace(text.find("SystemPassPhrase = "), std::string::npos, "SystemPassPhrase = our own phrase\n");
}

// A product tree under ZV_ROOT with both keys files as given ("" leaves
// one out), read as the backends read them.
class KeysTree
{
public:
    KeysTree(std::string const& engine, std::string const& protocol)
    {
        // zvSharedEngineKeysPath already resolves under the new ZV_ROOT here, because members are
        // initialised before the constructor body runs.
        std::filesystem::create_directories(std::filesystem::path(zvSharedEngineKeysPath()).parent_path());
        write(zvSharedEngineKeysPath(), engine, 0600);
        // The protocol keys are made readable by everyone, as opposed to the owner-only engine
        // keys.
        write(zvProtocolKeysPath(), protocol, 0644);
    }

    static void write(std::string const& path, std::string const& content, mode_t mode)
    {
        // Empty content writes no file, which is how a case leaves a keys file out.
        if (content.empty())
            return;
        zvtest::writeFile(path, content);
        EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    }
    static ZVProtocolKeySettings read(std::string const& path, ZVKeysFileReaders readers)
    {
        return zvLoadProtocolKeys(path, readers);
    }
    ZVProtocolKeySettings engine() const { return read(zvSharedEngineKeysPath(), ZVKeysFileReaders::kOwnerOnly); }
    ZVProtocolKeySettings protocol() const { return read(zvProtocolKeysPath(), ZVKeysFileReaders::kAnyone); }
    // As a backend does in each job.
    std::string keep() const { return zvtest::keepSharedEngineKeysNotice(); }

private:
    zvtest::TempDir m_root;
    // Declared after m_root, so the directory exists before ZV_ROOT names it. Destruction runs in
    // reverse, restoring the variable before the directory is removed.
    zvtest::ScopedEnv m_rootSetting{"ZV_ROOT", m_root.path().c_str()};
};

TEST(SharedEngineKeysNotice, JudgesTheKeysEveryUserCanKnow)
{
    struct Case
    {
        char const* name;
        std::string engine;
        std::string protocol;
        // A key matching a shipped set counts as shipped whatever the case of its hex and
        // whichever shipped file it matches. A shipped key with another pass phrase counts as the
        // site's own, so both values are compared.
        ZVSharedEngineKeysStanding standing;
    } const cases[] = {
        {.name = "as installed",
         .engine = shipped("ZVSharedEngineKeys.cfg"),
         .protocol = shipped("ZVProtocolKeys.cfg"),
         .standing = ZVSharedEngineKeysStanding::kShipped},
        {.name = "shipped, the protocol keys the site's",
         .engine = shipped("ZVSharedEngineKeys.cfg"),
         .protocol = kSiteEngineKeys,
         .standing = ZVSharedEngineKeysStanding::kShipped},
        {.name = "the shipped protocol file's",
         .engine = shipped("ZVProtocolKeys.cfg"),
         .protocol = kSiteEngineKeys,
         .standing = ZVSharedEngineKeysStanding::kShipped},
        {.name = "shipped, the key in lower case",
         .engine = shippedKeyInLowerCase(),
         .protocol = kSiteEngineKeys,
         .standing = ZVSharedEngineKeysStanding::kShipped},
        {.name = "shipped, no protocol keys",
         .engine = shipped("ZVSharedEngineKeys.cfg"),
         .protocol = "",
         .standing = ZVSharedEngineKeysStanding::kShipped},
        {.name = "the site's protocol keys",
         .engine = kSiteEngineKeys,
         .protocol = kSiteEngineKeys,
         .standing = ZVSharedEngineKeysStanding::kProtocolKeys},
        {.name = "the site's own",
         .engine = kSiteEngineKeys,
         .protocol = kOtherSiteKeys,
         .standing = ZVSharedEngineKeysStanding::kOwn},
        {.name = "the site's own, no protocol keys",
         .engine = kSiteEngineKeys,
         .protocol = "",
         .standing = ZVSharedEngineKeysStanding::kOwn},
        {.name = "the shipped key with a phrase of the site's",
         .engine = shippedWithOtherPhrase(),
         .protocol = shipped("ZVProtocolKeys.cfg"),
         .standing = ZVSharedEngineKeysStanding::kOwn},
        {.name = "no shared-engine keys",
         .engine = "",
         .protocol = shipped("ZVProtocolKeys.cfg"),
         .standing = ZVSharedEngineKeysStanding::kOwn},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh tree whose directory is removed at the end of the iteration, so
        // no file carries over to the next case.
        KeysTree const tree(c.engine, c.protocol);
        EXPECT_EQ(zvJudgeSharedEngineKeys(tree.engine(), tree.protocol()), c.standing);
    }
}

TEST(SharedEngineKeysNotice, WarningNamesTheFileAndWhatToDo)
{
    std::string const path = "/var/lib/zarvelin/Library/Application Support/Zarvelin/ZVSharedEngineKeys.cfg";
    EXPECT_EQ(zvSharedEngineKeysWarning(ZVSharedEngineKeysStanding::kShipped, path),
              "The shared-engine keys in " + path +
                  " are the ones the package ships, so any local user can mint the shared-engine relay's token: set "
                  "the site's own keys there and in the shared-engine service, different from those in "
                  "ZVProtocolKeys.cfg");
    EXPECT_EQ(zvSharedEngineKeysWarning(ZVSharedEngineKeysStanding::kProtocolKeys, path),
              "The shared-engine keys in " + path +
                  " are those of ZVProtocolKeys.cfg, which every user may read, so any local user can mint the "
                  "shared-engine relay's token: set the site's own keys there and in the shared-engine service, "
                  "different from those in ZVProtocolKeys.cfg");
    // The site's own keys give an empty warning, which is what tells callers there is nothing to
    // keep.
    EXPECT_EQ(zvSharedEngineKeysWarning(ZVSharedEngineKeysStanding::kOwn, path), "");
}

std::string hexDigest(std::string const& text)
{
    unsigned char digest[CC_SHA256_DIGEST_LENGTH] = {};
    // The digest is turned into lower-case hex, two characters per byte.
    CC_SHA256(text.data(), static_cast<CC_LONG>(text.size()), digest);
    std::string hex;
    for (unsigned char const byte : digest) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    return hex;
}

// Every user may read the notice: it holds no key, nor a digest of one.
TEST(SharedEngineKeysNotice, ShippedKeysLeaveANoticeEveryUserMayReadThatHoldsNoKey)
{
    KeysTree const tree(shipped("ZVSharedEngineKeys.cfg"), shipped("ZVProtocolKeys.cfg"));
    EXPECT_EQ(tree.keep(), zvSharedEngineKeysWarning(ZVSharedEngineKeysStanding::kShipped, zvSharedEngineKeysPath()));
    // Mode 0644 lets every user read the notice, which is why it must hold nothing derived from
    // the keys.
    EXPECT_EQ(zvtest::modeOf(zvSharedEngineKeysNoticePath()), 0644);
    EXPECT_TRUE(zvSharedEngineKeysNoticeStands());
    std::string const notice = zvtest::readAll(zvSharedEngineKeysNoticePath());
    ZVProtocolKeySettings const keys = tree.engine();
    for (std::string const& secret :
         {keys.parameterKey, keys.systemPassPhrase, hexDigest(keys.parameterKey + "\n" + keys.systemPassPhrase),
          hexDigest(keys.parameterKey), hexDigest(keys.systemPassPhrase)}) {
        std::string upper = secret;
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(notice.find(secret), std::string::npos) << notice;
        EXPECT_EQ(notice.find(upper), std::string::npos) << notice;
    }
}

// The notice stands for the files as they were judged: a file changed
// since, in place or replaced, ends it until the next judgement.
TEST(SharedEngineKeysNotice, StandsOnlyWhileTheFilesItNamesAreUnchanged)
{
    struct Case
    {
        char const* name;
        std::string engine;
        std::function<void()> change;
        bool stands;
    } const cases[] = {
        {"nothing changed", shipped("ZVSharedEngineKeys.cfg"), [] {}, true},
        {"the engine keys written again in place within the second", shipped("ZVSharedEngineKeys.cfg"),
         [] {
             struct stat judged
             {
             };
             ::stat(zvSharedEngineKeysPath().c_str(), &judged);
             zvtest::writeFile(zvSharedEngineKeysPath(), shipped("ZVSharedEngineKeys.cfg"));
             // The content stays the same and the modification time moves by one nanosecond within
             // the same second, so the notice must detect more than content or whole seconds. The
             // modulo keeps the nanoseconds in range: 999999999 becomes 0, which still differs.
             timespec const written[2] = {{0, UTIME_OMIT},
                                          {judged.st_mtim.tv_sec, (judged.st_mtim.tv_nsec + 1) % 1000000000}};
             ::utimensat(AT_FDCWD, zvSharedEngineKeysPath().c_str(), written, 0);
         },
         false},
        {"the engine keys replaced by an editor", shipped("ZVSharedEngineKeys.cfg"),
         [] {
             std::string const edited = zvSharedEngineKeysPath() + ".new";
             KeysTree::write(edited, kSiteEngineKeys, 0600);
             // The rename puts a new file in place of the judged one, which ends the notice just
             // as an in-place write does.
             std::filesystem::rename(edited, zvSharedEngineKeysPath());
         },
         false},
        {"the engine keys removed", shipped("ZVSharedEngineKeys.cfg"),
         [] { std::filesystem::remove(zvSharedEngineKeysPath()); }, false},
        {"the notice removed", shipped("ZVSharedEngineKeys.cfg"),
         [] { std::filesystem::remove(zvSharedEngineKeysNoticePath()); }, false},
        {"the protocol keys, which it does not name, changed", shipped("ZVSharedEngineKeys.cfg"),
         [] { zvtest::writeFile(zvProtocolKeysPath(), kOtherSiteKeys); }, true},
        {"the protocol keys the engine's, nothing changed", kSiteEngineKeys, [] {}, true},
        {"the protocol keys the engine's, the protocol keys changed", kSiteEngineKeys,
         [] {
             std::string const edited = zvProtocolKeysPath() + ".new";
             KeysTree::write(edited, kOtherSiteKeys, 0644);
             std::filesystem::rename(edited, zvProtocolKeysPath());
         },
         false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // The protocol file always holds kSiteEngineKeys, so an engine file with the same keys is
        // ranked as a copy of the protocol keys, and that notice depends on the protocol file too.
        KeysTree const tree(c.engine, kSiteEngineKeys);
        // A non-empty result means a warning was kept and the notice written.
        ASSERT_NE(tree.keep(), "");
        c.change();
        EXPECT_EQ(zvSharedEngineKeysNoticeStands(), c.stands);
    }
}

// Once the site's own keys are found (or none), the notice goes.
TEST(SharedEngineKeysNotice, SiteKeysOrNoneRemoveTheNotice)
{
    for (char const* site : {kOtherSiteKeys, ""}) {
        SCOPED_TRACE(site);
        KeysTree const tree(shipped("ZVSharedEngineKeys.cfg"), kSiteEngineKeys);
        ASSERT_NE(tree.keep(), "");
        std::filesystem::remove(zvSharedEngineKeysPath());
        // An empty site string writes nothing, so this case runs with the engine keys file absent.
        KeysTree::write(zvSharedEngineKeysPath(), site, 0600);
        EXPECT_EQ(tree.keep(), "");
        EXPECT_FALSE(std::filesystem::exists(zvSharedEngineKeysNoticePath()));
        EXPECT_FALSE(zvSharedEngineKeysNoticeStands());
        // Keeping again when no notice exists still gives an empty result.
        EXPECT_EQ(tree.keep(), "") << "nothing to remove";
    }
}

// What the user-side program reads is root's (or, not running as root,
// its own): a link to a notice, or one others may write, counts for
// nothing.
TEST(SharedEngineKeysNotice, ANoticeThatIsNotSoundDoesNotStand)
{
    KeysTree const tree(shipped("ZVSharedEngineKeys.cfg"), kSiteEngineKeys);
    ASSERT_NE(tree.keep(), "");
    std::string const notice = zvSharedEngineKeysNoticePath();
    std::string const aside = notice + ".aside";
    std::filesystem::rename(notice, aside);
    // A link put in the notice's place is not followed, even though it points to the real notice.
    ASSERT_EQ(::symlink(aside.c_str(), notice.c_str()), 0);
    EXPECT_FALSE(zvSharedEngineKeysNoticeStands()) << "a link";
    std::filesystem::remove(notice);
    std::filesystem::rename(aside, notice);
    // A notice that others may write does not stand until its mode is back to 0644.
    ASSERT_EQ(::chmod(notice.c_str(), 0666), 0);
    EXPECT_FALSE(zvSharedEngineKeysNoticeStands()) << "others may write it";
    ASSERT_EQ(::chmod(notice.c_str(), 0644), 0);
    EXPECT_TRUE(zvSharedEngineKeysNoticeStands());
    if (::geteuid() == 0) {
        // The owner check can only be tried as root, since only root may hand the file to another
        // uid.
        ASSERT_EQ(::chown(notice.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(zvSharedEngineKeysNoticeStands()) << "another user's";
    }
}

} // namespace
