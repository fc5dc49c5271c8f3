/*
 * Builds product paths under a root taken from ZV_ROOT or, failing that, the built-in root.
 */
#include "ZVPathRoot.h"

#include "ZVBuiltInRoot.h"

#include <cstdlib>

std::string zvPathRoot()
{
    char const* root = std::getenv("ZV_ROOT");
    // A ZV_ROOT that is set but empty gives an empty root; the built-in root is not used in that
    // case.
    std::string result(root != nullptr ? root : zvBuiltInRoot());
    while (!result.empty() && result.back() == '/')
        result.pop_back();
    return result;
}

std::string zvRootedPath(std::string_view productPath)
{
    // With ZV_ROOT "/tmp/zv/", the path "/Library/x" becomes "/tmp/zv/Library/x". The slash was
    // stripped above, so it is not doubled.
    return zvPathRoot().append(productPath);
}
