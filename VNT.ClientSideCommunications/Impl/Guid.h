#pragma once
// New identifiers: 36 lower-case characters, 8-4-4-4-12 hexadecimal digits
// with hyphens. They become request ids and also client ids and secrets,
// so they are always drawn from the random generator, never from the
// clock or the network address. Any thread.
#include <string>

namespace VNT::Guid {

std::string generate();

} // namespace VNT::Guid
