/*
 * Reports that this build has no GTK back end and returns null.
 */
#include "ZVAppKitBackend.h"

#include <cerrno>
#include <iostream>

std::unique_ptr<ZVAppKitBackend> zvMakeGtkBackend()
{
    std::cerr << program_invocation_short_name << ": ZV_APPKIT_BACKEND: this build has no GTK back end\n";
    return nullptr;
}
