#pragma once
#include <string>
#include <string_view>

// Product paths ("/Library/Application Support/...") stay as the product
// names them; ZV_ROOT, when set, moves them all under one folder so that
// tests and demos run in a private tree. The variable is read on each call.
// Without it the paths lie under the root the program was built for
// (ZVBuiltInRoot.h).

// The root prefix: the value of ZV_ROOT, else the built-in root, without
// trailing slashes.
std::string zvPathRoot();

// productPath (absolute) under the root.
std::string zvRootedPath(std::string_view productPath);
