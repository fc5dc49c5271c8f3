// Entry point of the login controller.
#include "AppDelegate.h"
#include "NSApplication.h"
#include "ZVLoginControllerApp.h"

int main(int argc, char** argv)
{
    ZVLoginControllerApp& app = ZVLoginControllerApp::zvGetInstance();
    int const result = app.zvInitUnixLoadPath(argc > 0 ? argv[0] : nullptr);
    if (result != 0) {
        NSLog("ZVLogingControllerApp.zvInitUnixLoadPath() failed. iErr = %d", result);
        return result;
    }
    return zvRunLoginController(app);
}
