// The shared-engine service's token without its keys: no program holds
// them, so a keys file that is missing or that others may read leaves the
// process without a token, and no request goes to the service.
#include "ScopedEnv.h"
#include "ShippedKeys.h"
#include "TempDir.h"
#include "ZVProtocolKeys.h"
#include "ZVProtocol_JQ.h"
#include "ZVProtocol_Transport.h"
#include "zvCFRef.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// The shipped files installed as they are, but the service's keys left
// readable by everyone, as ZVProtocolKeys.cfg is: the process's first (and
// only) reading of them refuses the file.
TEST(ZVProtocolNoToken, EngineKeysOthersMayReadMakeNoTokenAndNoRequest)
{
    zvtest::TempDir const root;
    zvtest::installShippedKeys(root.path());
    std::string const engineKeys = root.path() + "/Library/Application Support/Zarvelin/ZVSharedEngineKeys.cfg";
    ASSERT_EQ(::chmod(engineKeys.c_str(), 0644), 0);
    zvtest::ScopedEnv const productRoot("ZV_ROOT", root.path().c_str());
    ASSERT_FALSE(zvSharedEngineKeys().complete());
    EXPECT_TRUE(zvSharedEngineKeys().parameterKey.empty());
    EXPECT_FALSE(zvParameterKey().empty()) << "the protocol keys are every user's to read";

    EXPECT_EQ(ZVProtocol_Transport::GetAuthorizationString(), "");
    ZVProtocol_JQ service(CFSTR("127.0.0.1"));
    unsigned int code = 0;
    CFStringRef text = nullptr;
    EXPECT_EQ(service.zvReloadPrefs(code, text), ZVProtocol_JQ::kNoToken);
    zvCFRef const owner(zvCFAssume, text);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(code, ZVProtocol_JQ::kNoAnswerCode);
}

} // namespace
