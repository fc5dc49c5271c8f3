#include "ZVPathRoot.h"

#include <cstdlib>

std::string zvPathRoot()
{
    char const* root = std::getenv("ZV_ROOT");
    if (root == nullptr)
        return {};
    std::string result(root);
    while (!result.empty() && result.back() == '/')
        result.pop_back();
    return result;
}

std::string zvRootedPath(std::string_view productPath)
{
    return zvPathRoot().append(productPath);
}
