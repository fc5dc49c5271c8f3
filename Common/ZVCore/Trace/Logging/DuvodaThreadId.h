#pragma once

namespace Duvoda {

// The calling thread's kernel id (gettid), the id that trace lines print and
// that session ids are kept under.
unsigned long long currentThreadId();

} // namespace Duvoda
