// The shared-engine service's token without its keys: no program holds
// them, so without their file the process has no token, and a request to
// the service fails before it is sent.
#include "ScopedEnv.h"
#include "ShippedKeys.h"
#include "TempDir.h"
#include "ZVProtocolKeys.h"
#include "ZVProtocol_JQ.h"
#include "ZVProtocol_Transport.h"
#include "zvCFRef.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// The shipped files installed but the service's keys file removed, as on
// a machine where it is missing: the process's first (and only) reading
// of the keys finds none, though every user's protocol keys are there.
TEST(ZVProtocolNoToken, MissingEngineKeysMakeNoTokenAndTheRequestFailsWithoutOne)
{
    zvtest::TempDir const root;
    zvtest::installShippedKeys(root.path());
    std::string const engineKeys = root.path() + "/Library/Application Support/Zarvelin/ZVSharedEngineKeys.cfg";
    ASSERT_EQ(::unlink(engineKeys.c_str()), 0);
    zvtest::ScopedEnv const productRoot("ZV_ROOT", root.path().c_str());
    ASSERT_FALSE(zvSharedEngineKeys().complete());
    EXPECT_TRUE(zvSharedEngineKeys().parameterKey.empty());
    EXPECT_FALSE(zvParameterKey().empty()) << "the protocol keys are no stand-in";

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
