#pragma once
#include <string>

// out becomes a new random UUID as 36 upper-case characters (8-4-4-4-12
// hexadecimal digits with "-"), the same on every platform. Always 0.
int zvGetUUID(std::wstring& out);
