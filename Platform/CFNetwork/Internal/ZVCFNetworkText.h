#pragma once
// Text between the CF and the byte worlds of this library.
#include "CoreFoundation.h"

#include <string>

// The text's UTF-8 bytes; empty for null.
std::string zvUTF8Of(CFStringRef text);
