#include "ZVAppKitBackend.h"

#include <iostream>

std::unique_ptr<ZVAppKitBackend> zvMakeGtkBackend()
{
    std::cerr << "ZV_APPKIT_BACKEND: this build has no GTK back end\n";
    return nullptr;
}
