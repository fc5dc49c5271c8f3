/*
 * Picks and builds the back end: a non-empty ZV_APPKIT_BACKEND name wins, else a set DISPLAY or
 * WAYLAND_DISPLAY selects gtk, and with neither the program is told there is no display and gets
 * null.
 */
#include "ZVAppKitBackend.h"
#include "ZVHeadlessBackend.h"

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <string>

std::unique_ptr<ZVAppKitBackend> zvMakeAppKitBackendNamed(std::string const& name)
{
    if (name == "headless")
        return ZVHeadlessBackend::fromEnvironment();
    if (name == "gtk")
        return zvMakeGtkBackend();
    std::cerr << program_invocation_short_name << ": ZV_APPKIT_BACKEND: unknown back end '" << name
              << "' (headless or gtk)\n";
    return nullptr;
}

namespace {

bool isSet(char const* variable)
{
    char const* value = std::getenv(variable);
    // A variable set to the empty string counts as unset.
    return value != nullptr && *value != '\0';
}

} // namespace

std::string zvDefaultAppKitBackendName()
{
    return isSet("WAYLAND_DISPLAY") || isSet("DISPLAY") ? "gtk" : "";
}

bool zvAppKitBackendAvailable(std::string const& noDisplayLine)
{
    // An explicit back end name is enough even without a display, so a headless run needs no
    // DISPLAY.
    if (isSet("ZV_APPKIT_BACKEND") || !zvDefaultAppKitBackendName().empty())
        return true;
    std::cerr << noDisplayLine << '\n';
    return false;
}

std::unique_ptr<ZVAppKitBackend> zvMakeAppKitBackend()
{
    if (!zvAppKitBackendAvailable(std::string(program_invocation_short_name) +
                                  ": no display (neither DISPLAY nor WAYLAND_DISPLAY is set)"))
        return nullptr;
    char const* name = std::getenv("ZV_APPKIT_BACKEND");
    return zvMakeAppKitBackendNamed(name != nullptr && *name != '\0' ? name : zvDefaultAppKitBackendName());
}
