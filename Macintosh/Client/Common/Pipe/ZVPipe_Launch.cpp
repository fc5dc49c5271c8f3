// ZVPipe_Connection's launch of a missing login controller.
#include "ZVPipe_Connection.h"

#include "ZVPipe_LaunchTrigger.h"
#include "ZVPipe_PeerCheck.h"
#include "ZVPipe_Timing.h"
#include "ZVProtocol_JQ.h"
#include "zvCFRef.h"
#include "zvCFunctionTracer.h"

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

// A service that is not the real one hears no user name: its connection is
// refused as it is made, and the wait fails as if nothing listened.
long askServiceToWait(CFStringRef userName, unsigned int& errorCode, CFStringRef& errorText)
{
    zvPipeGuardLocalService(ZVProtocol_JQ::kServicePort);
    ZVProtocol_JQ service(CFSTR("127.0.0.1"));
    return service.zvWait4LoginControllerLaunch(userName, errorCode, errorText);
}

// Asks the shared-engine service to wait for the controller. A wait that
// fails early still gives the controller the launch pad to come up.
void waitForLaunch(CFStringRef userName, zvCFunctionTracer& tracer)
{
    tracer.Trace("Will wait for Login Controller launch.", true);
    Clock::time_point const start = Clock::now();
    unsigned int errorCode = 0;
    CFStringRef errorText = nullptr;
    long const result = askServiceToWait(userName, errorCode, errorText);
    zvCFRef const errorTextOwner(zvCFAssume, errorText);
    if (result == 0 && errorCode == 0)
        return;
    tracer.TracePrintf("lErr = %ld ulErrCode_JQ = %lu.", result, static_cast<unsigned long>(errorCode));
    if (errorText != nullptr)
        tracer.TraceCFPrintf(CFSTR("rstrErrMsg_JQ = '%@'."), errorText);
    auto const elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    std::chrono::milliseconds const pad = zvPipeTiming().launchPad;
    if (elapsed >= pad)
        return;
    auto const rest = pad - elapsed;
    tracer.TracePrintf("Will sleep %ld secs.", static_cast<long>((rest.count() + 999) / 1000));
    zvPipeWait(rest);
}

} // namespace

bool& ZVPipe_Connection::Launched()
{
    static bool launched = false;
    return launched;
}

void ZVPipe_Connection::ForgetLaunch()
{
    Launched() = false;
}

bool ZVPipe_Connection::LaunchController(CFStringRef userName)
{
    bool asked = false;
    zvCFunctionTracer tracer("ZVPipe_Connection::LaunchController", &asked, zvCFunctionTracer::eZVRetBool);
    if (Launched()) {
        tracer.Trace("LoginController already launched.", true);
        return asked;
    }
    Launched() = true;
    tracer.Trace("Launch via launchd.", true);
    if (!zvLaunchLoginController_LaunchD()) {
        tracer.Trace("Launch failed - exiting.", true);
        return asked;
    }
    waitForLaunch(userName, tracer);
    asked = true;
    return asked;
}
