#pragma once
// What the second revision's TLS filter sees of a TLS session and of its
// maker, and whom it tells about the session's end: the core's interfaces,
// which are this revision's too.
#include "ZVSSLConnectionIf.h"

namespace VNTZVCore {

using ::ZVSSLConnectionIf;
using ::ZVSSLConnectionManagerIf;
using ::ZVSSLNotifierIf;

} // namespace VNTZVCore
