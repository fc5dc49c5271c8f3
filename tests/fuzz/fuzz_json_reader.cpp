// A service's JSON answer read into a record with a field of every kind;
// what was read must be written and read back to an equal record.
#include "TestRecords.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

using TestRecords::EveryField;

// Open fault, not fixed here: rapidjson 1.1.0's full-precision number
// parsing reads out of bounds on a number with hundreds of digits (e.g.
// 0. followed by 350 zeros). Such inputs are left out until it is fixed.
constexpr std::size_t kLongestDigitRun = 300;

bool hasLongDigitRun(std::string const& text)
{
    std::size_t run = 0;
    for (char const c : text) {
        run = std::isdigit(static_cast<unsigned char>(c)) ? run + 1 : 0;
        if (run >= kLongestDigitRun)
            return true;
    }
    return false;
}

bool read(EveryField& record, std::string const& json, bool strict)
{
    try {
        VNT::ObjectMapping::DeserializeFromJSON(record, json, nullptr, strict);
        return true;
    } catch (std::runtime_error const&) {
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size == 0)
        return 0;
    bool const strict = (data[0] & 1) != 0;
    std::string const json(reinterpret_cast<char const*>(data) + 1, size - 1);
    if (hasLongDigitRun(json))
        return 0;
    EveryField record;
    if (!read(record, json, strict))
        return 0;
    EveryField reread;
    if (!read(reread, VNT::ObjectMapping::SerializeToJSON(record), true) || !(reread.values() == record.values())) {
        std::fprintf(stderr, "record changed on its way through the writer\n");
        std::abort();
    }
    return 0;
}
