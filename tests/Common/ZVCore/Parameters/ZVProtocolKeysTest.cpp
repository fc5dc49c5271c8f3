/*
 * These tests check how zvLoadProtocolKeys reads a keys file into ZVProtocolKeySettings, and which
 * files it refuses by permission bits, owner, file type or size under each ZVKeysFileReaders rule.
 * The fixture writes content into a temporary file with a chosen mode, loads it, and reads the
 * trace file so each test can check what was logged. Most tests also check that no key or pass
 * phrase, nor any part of one, ever reaches the trace. The process-wide accessors are checked to
 * return values loaded once from the files under the rooted path.
 */
#include "ZVProtocolKeys.h"
#include "ShippedKeys.h"
#include "TraceFileFixture.h"
#include "ZVPathRoot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

class ProtocolKeysFile : public zvtest::TraceFileTest
{
protected:
    // chmod is applied after writing so the mode under test does not depend on the umask in effect
    // when the file was created.
    ZVProtocolKeySettings load(std::string const& content, mode_t mode = 0600,
                               ZVKeysFileReaders readers = ZVKeysFileReaders::kAnyone)
    {
        zvtest::writeFile(settings, content);
        EXPECT_EQ(::chmod(settings.c_str(), mode), 0);
        return zvLoadProtocolKeys(settings, readers);
    }

    std::string traced() const { return zvtest::readAll(path); }

    static bool none(ZVProtocolKeySettings const& read)
    {
        // A refused or missing file gives this state: both values empty and the settings
        // incomplete.
        return read.parameterKey.empty() && read.systemPassPhrase.empty() && !read.complete();
    }

    zvtest::TempDir keysDir;
    // This member is initialised after keysDir only because it is declared after it, and it needs
    // the directory's path.
    std::string settings = keysDir.file("ZVProtocolKeys.cfg");
};

// Both files the package ships hold a whole set, under the rules each is read by.
TEST_F(ProtocolKeysFile, ShippedFilesHoldWholeSets)
{
    for (auto const& [name, readers] : {std::pair{"ZVProtocolKeys.cfg", ZVKeysFileReaders::kAnyone},
                                        std::pair{"ZVSharedEngineKeys.cfg", ZVKeysFileReaders::kOwnerOnly}}) {
        // The shipped text is copied into a file with mode 0600, so only its content is under
        // test. A whole key is 32 characters long.
        ZVProtocolKeySettings const read = load(zvtest::readAll(zvtest::shippedKeysFile(name)), 0600, readers);
        EXPECT_EQ(read.parameterKey.size(), 32u) << name;
        EXPECT_TRUE(read.complete()) << name;
    }
    // An empty trace means neither shipped file prompts any warning.
    EXPECT_EQ(traced(), "");
}

// No value of its own: a missing file gives no key, and the trace names it.
TEST_F(ProtocolKeysFile, MissingFileGivesNoKeyAndNamesTheFile)
{
    std::string const missing = keysDir.file("ZVSharedEngineKeys.cfg");
    for (ZVKeysFileReaders readers : {ZVKeysFileReaders::kAnyone, ZVKeysFileReaders::kOwnerOnly})
        EXPECT_TRUE(none(zvLoadProtocolKeys(missing, readers)));
    EXPECT_NE(traced().find("'" + missing + "' is missing."), std::string::npos) << traced();
}

TEST_F(ProtocolKeysFile, ProcessValuesComeFromTheRootedFiles)
{
    ZVProtocolKeySettings const expected =
        zvLoadProtocolKeys(zvRootedPath("/Library/Application Support/Zarvelin/ZVProtocolKeys.cfg"));
    EXPECT_EQ(zvParameterKey(), expected.parameterKey);
    EXPECT_EQ(zvSystemPassPhrase(), expected.systemPassPhrase);
    // The same address on each call shows that the value is loaded once and kept.
    EXPECT_EQ(&zvParameterKey(), &zvParameterKey()); // read once
    EXPECT_EQ(zvSharedEngineKeysPath(), zvRootedPath("/Library/Application Support/Zarvelin/ZVSharedEngineKeys.cfg"));
    ZVProtocolKeySettings const engine = zvLoadProtocolKeys(zvSharedEngineKeysPath(), ZVKeysFileReaders::kOwnerOnly);
    EXPECT_EQ(zvSharedEngineKeys().parameterKey, engine.parameterKey);
    EXPECT_EQ(zvSharedEngineKeys().systemPassPhrase, engine.systemPassPhrase);
    EXPECT_EQ(&zvSharedEngineKeys(), &zvSharedEngineKeys());
}

// Run alone (as CTest does) this is the process's first use.
TEST(ProtocolKeys, ConcurrentFirstUseReadsOnce)
{
    std::vector<std::thread> threads;
    std::vector<std::string const*> seen(8);
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = i % 2 == 0 ? &zvParameterKey() : &zvSystemPassPhrase(); });
    for (std::thread& thread : threads)
        thread.join();
    for (std::size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], i % 2 == 0 ? &zvParameterKey() : &zvSystemPassPhrase());
}

TEST_F(ProtocolKeysFile, TrustedFileGivesBothValues)
{
    ZVProtocolKeySettings const read =
        load("# site keys\nParameterKey = 00112233445566778899aabbccddeeff\nSystemPassPhrase = my phrase!\n");
    // Hex digits in the key are read without regard to case and kept in upper case.
    EXPECT_EQ(read.parameterKey, "00112233445566778899AABBCCDDEEFF");
    EXPECT_EQ(read.systemPassPhrase, "my phrase!");
}

TEST_F(ProtocolKeysFile, MissingOrMalformedValueGivesNoneWithoutTracingIt)
{
    struct Case
    {
        std::string content;
        bool keyFromFile, phraseFromFile;
        std::string secret;
    };
    // In order, the cases are a key one hex digit short, a key with a non-hex character, an empty
    // pass phrase and a pass phrase with a control byte. A bad value is dropped while a good one
    // in the same file is kept. secret names text that must never appear in the trace, down to a
    // prefix of the key.
    Case const cases[] = {
        {"ParameterKey = 0011223344556677889AABBCCDDEEFF\nSystemPassPhrase = Good-Phrase-1\n", false, true,
         "0011223344556677889AABBCCDDEEFF"},
        {"ParameterKey = G0112233445566778899AABBCCDDEEFF\n", false, false, "G0112233445566778899AABBCCDDEEFF"},
        {"ParameterKey = 00112233445566778899AABBCCDDEEFF\nSystemPassPhrase =\n", true, false, "00112233445566778899"},
        {"SystemPassPhrase = bad\x01phrase\n", false, false, "phrase"},
    };
    for (Case const& c : cases) {
        ZVProtocolKeySettings const read = load(c.content);
        EXPECT_EQ(read.parameterKey.empty(), !c.keyFromFile) << c.content;
        EXPECT_EQ(read.systemPassPhrase.empty(), !c.phraseFromFile) << c.content;
        // A file missing either value never gives complete settings.
        EXPECT_FALSE(read.complete()) << c.content;
    }
    std::string const trace = traced();
    EXPECT_NE(trace.find("malformed"), std::string::npos);
    EXPECT_NE(trace.find("has no SystemPassPhrase"), std::string::npos);
    for (Case const& c : cases)
        EXPECT_EQ(trace.find(c.secret), std::string::npos) << c.secret;
    EXPECT_EQ(trace.find("Good-Phrase-1"), std::string::npos);
}

TEST_F(ProtocolKeysFile, UntrustedFilesGiveNoKey)
{
    std::string const content = "ParameterKey = 00112233445566778899AABBCCDDEEFF\nSystemPassPhrase = other\n";
    // A file that the group or others may write is refused under both reader rules.
    for (mode_t mode : {0620, 0602, 0666}) {
        EXPECT_TRUE(none(load(content, mode))) << std::oct << mode;
        EXPECT_TRUE(none(load(content, mode, ZVKeysFileReaders::kOwnerOnly))) << std::oct << mode;
    }

    load(content);
    std::string const link = keysDir.file("link.cfg");
    ASSERT_EQ(::symlink(settings.c_str(), link.c_str()), 0);
    // A link is refused even when it points to a file that would be accepted, and a directory is
    // refused too.
    EXPECT_TRUE(none(zvLoadProtocolKeys(link)));
    EXPECT_TRUE(none(zvLoadProtocolKeys(keysDir.path()))); // a folder

    // The appended 70 KiB of newlines pushes the file over the size that is accepted, although its
    // keys are well formed.
    load(content + std::string(70 * 1024, '\n'));
    EXPECT_TRUE(none(zvLoadProtocolKeys(settings))); // too large
    EXPECT_EQ(traced().find("00112233"), std::string::npos);
}

// The shared-engine keys are root's alone: a file the group or others may
// read is refused, and the trace says why; the protocol keys may be read
// by anyone.
TEST_F(ProtocolKeysFile, OwnerOnlyFileThatOthersMayReadGivesNoKey)
{
    std::string const content = "ParameterKey = 00112233445566778899AABBCCDDEEFF\nSystemPassPhrase = site phrase\n";
    struct Case
    {
        mode_t mode;
        bool ownerOnlyAccepted;
    } const cases[] = {{0600, true}, {0400, true}, {0640, false}, {0604, false}, {0644, false}, {0440, false}};
    for (Case const& c : cases) {
        EXPECT_EQ(load(content, c.mode, ZVKeysFileReaders::kOwnerOnly).complete(), c.ownerOnlyAccepted)
            << std::oct << c.mode;
        EXPECT_TRUE(load(content, c.mode, ZVKeysFileReaders::kAnyone).complete()) << std::oct << c.mode;
    }
    std::string const trace = traced();
    EXPECT_NE(trace.find("'" + settings + "' may be read by its group or others"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("site phrase"), std::string::npos);
}

TEST_F(ProtocolKeysFile, FileOfAnotherUserGivesNoKey)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    load("ParameterKey = 00112233445566778899AABBCCDDEEFF\nSystemPassPhrase = planted\n");
    // chown to a uid and gid other than root's is allowed only for root, hence the skip above.
    ASSERT_EQ(::chown(settings.c_str(), 65534, 65534), 0);
    EXPECT_TRUE(none(zvLoadProtocolKeys(settings)));
    EXPECT_TRUE(none(zvLoadProtocolKeys(settings, ZVKeysFileReaders::kOwnerOnly)));
}

} // namespace
