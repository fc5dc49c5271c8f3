// The headless user's script comes from a file a test or a demo names; any
// text either parses into steps whose arguments fit their verbs or is
// refused with a reason.
#include "ZVHeadlessBackend.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string const text(reinterpret_cast<char const*>(data), size);
    std::vector<ZVScriptStep> steps;
    std::string error;
    bool const parsed = zvParseUserScript(text, steps, error);
    if (!parsed && error.empty())
        std::abort();
    for (ZVScriptStep const& step : steps)
        if (step.verb.empty() || step.line < 1)
            std::abort();
    return 0;
}
