// The program around the job, run in the test's process for the ends that
// come before the job does.
#include "BackendTestSupport.h"
#include "FailingLoadPathCopy.h"
#include "ZVFileUtil.h"
#include "ZVTransBackend.h"

#include <string>
#include <unistd.h>

namespace {

TEST(ZVTransMain, ALoadPathThatCannotBeSetFailsTheJobUnderTheQueuesErrorPolicy)
{
    std::string arguments[] = {"zvtrans://server/printer", "42", "jdoe", "Report", "1", ""};
    char* argv[] = {arguments[0].data(),
                    arguments[1].data(),
                    arguments[2].data(),
                    arguments[3].data(),
                    arguments[4].data(),
                    arguments[5].data(),
                    nullptr};
    zvtest::CapturedStream const status(STDERR_FILENO);
    int result = -1;
    {
        zvtest::FailingLoadPathCopy const failing;
        result = ZVTransMain(6, argv);
    }
    // Not the status that holds the job: no user could release it.
    EXPECT_EQ(result, kZVCupsExitFailed);
    EXPECT_EQ(status.text(), "ERROR: zvtrans:main: zvInitUnixLoadPath failed. iErr = 1.\n");
    EXPECT_EQ(zvLoadPath(), nullptr);
}

} // namespace
