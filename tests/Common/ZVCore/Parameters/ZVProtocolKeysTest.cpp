#include "ZVProtocolKeys.h"
#include "TraceFileFixture.h"
#include "ZVKeyValueText.h"
#include "ZVPathRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

ZVKeyValueMap peersKeys()
{
    ZVKeyValueMap values;
    auto const file = std::filesystem::path(ZV_TEST_PEERS_DIR) / "protocol_keys.cfg";
    EXPECT_TRUE(zvReadKeyValueFile(file.string(), values));
    return values;
}

class ProtocolKeysFile : public zvtest::TraceFileTest
{
protected:
    ZVProtocolKeySettings load(std::string const& content, mode_t mode = 0600)
    {
        zvtest::writeFile(settings, content);
        EXPECT_EQ(::chmod(settings.c_str(), mode), 0);
        return zvLoadProtocolKeys(settings);
    }

    std::string traced() const { return zvtest::readAll(path); }

    zvtest::TempDir keysDir;
    std::string settings = keysDir.file("ZVProtocolKeys.cfg");
    ZVProtocolKeySettings const builtIn = zvLoadProtocolKeys(keysDir.file("missing.cfg"));
};

TEST_F(ProtocolKeysFile, BuiltInValuesAreThoseThePeersUse)
{
    ZVKeyValueMap const peers = peersKeys();
    EXPECT_EQ(builtIn.parameterKey, peers.at("ParameterKey"));
    EXPECT_EQ(builtIn.systemPassPhrase, peers.at("SystemPassPhrase"));
    EXPECT_EQ(builtIn.parameterKey.size(), 32u);
    EXPECT_EQ(builtIn.systemPassPhrase.size(), 14u);
    EXPECT_EQ(traced(), ""); // a missing file is no problem
}

TEST_F(ProtocolKeysFile, ProcessValuesComeFromTheRootedFile)
{
    ZVProtocolKeySettings const expected =
        zvLoadProtocolKeys(zvRootedPath("/Library/Application Support/Zarvelin/ZVProtocolKeys.cfg"));
    EXPECT_EQ(zvParameterKey(), expected.parameterKey);
    EXPECT_EQ(zvSystemPassPhrase(), expected.systemPassPhrase);
    EXPECT_EQ(&zvParameterKey(), &zvParameterKey()); // read once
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

TEST_F(ProtocolKeysFile, TrustedFileReplacesBothValues)
{
    ZVProtocolKeySettings const read =
        load("# site keys\nParameterKey = 00112233445566778899aabbccddeeff\nSystemPassPhrase = my phrase!\n");
    EXPECT_EQ(read.parameterKey, "00112233445566778899AABBCCDDEEFF");
    EXPECT_EQ(read.systemPassPhrase, "my phrase!");
}

TEST_F(ProtocolKeysFile, MalformedValueFallsBackWithoutTracingIt)
{
    struct Case
    {
        std::string content;
        bool keyFromFile, phraseFromFile;
        std::string secret;
    };
    Case const cases[] = {
        {"ParameterKey = 0011223344556677889AABBCCDDEEFF\nSystemPassPhrase = Good-Phrase-1\n", false, true,
         "0011223344556677889AABBCCDDEEFF"},
        {"ParameterKey = G0112233445566778899AABBCCDDEEFF\n", false, false, "G0112233445566778899AABBCCDDEEFF"},
        {"ParameterKey = 00112233445566778899AABBCCDDEEFF\nSystemPassPhrase =\n", true, false, "00112233445566778899"},
        {"SystemPassPhrase = bad\x01phrase\n", false, false, "phrase"},
    };
    for (Case const& c : cases) {
        ZVProtocolKeySettings const read = load(c.content);
        EXPECT_EQ(read.parameterKey == builtIn.parameterKey, !c.keyFromFile) << c.content;
        EXPECT_EQ(read.systemPassPhrase == builtIn.systemPassPhrase, !c.phraseFromFile) << c.content;
    }
    std::string const trace = traced();
    EXPECT_NE(trace.find("malformed"), std::string::npos);
    for (Case const& c : cases)
        EXPECT_EQ(trace.find(c.secret), std::string::npos) << c.secret;
    EXPECT_EQ(trace.find("Good-Phrase-1"), std::string::npos);
}

TEST_F(ProtocolKeysFile, UntrustedFilesAreIgnored)
{
    std::string const content = "ParameterKey = 00112233445566778899AABBCCDDEEFF\nSystemPassPhrase = other\n";
    for (mode_t mode : {0620, 0602, 0666}) {
        ZVProtocolKeySettings const read = load(content, mode);
        EXPECT_EQ(read.parameterKey, builtIn.parameterKey) << std::oct << mode;
        EXPECT_EQ(read.systemPassPhrase, builtIn.systemPassPhrase) << std::oct << mode;
    }

    load(content);
    std::string const link = keysDir.file("link.cfg");
    ASSERT_EQ(::symlink(settings.c_str(), link.c_str()), 0);
    EXPECT_EQ(zvLoadProtocolKeys(link).parameterKey, builtIn.parameterKey);
    EXPECT_EQ(zvLoadProtocolKeys(keysDir.path()).parameterKey, builtIn.parameterKey); // a folder

    load(content + std::string(70 * 1024, '\n'));
    EXPECT_EQ(zvLoadProtocolKeys(settings).parameterKey, builtIn.parameterKey); // too large
    EXPECT_EQ(traced().find("00112233"), std::string::npos);
}

TEST_F(ProtocolKeysFile, FileOfAnotherUserIsIgnored)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    load("SystemPassPhrase = planted\n");
    ASSERT_EQ(::chown(settings.c_str(), 65534, 65534), 0);
    EXPECT_EQ(zvLoadProtocolKeys(settings).systemPassPhrase, builtIn.systemPassPhrase);
}

} // namespace
