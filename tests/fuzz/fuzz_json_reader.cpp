// A service's JSON answer read into a record with a field of every kind;
// what was read must be written and read back to an equal record.
#include "TestRecords.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

using TestRecords::EveryField;

constexpr std::string_view kDigits = "0123456789";

bool beginsNumber(std::string_view text, std::size_t at)
{
    std::size_t const sign = at > 0 && text[at - 1] == '-' ? at - 1 : at;
    return sign == 0 || std::string_view("0123456789.eE+-").find(text[sign - 1]) == std::string_view::npos;
}

// number starts with its first digit.
bool reachesFullPrecisionFault(std::string_view number)
{
    std::size_t const end = std::min(number.find_first_not_of("0123456789."), number.size());
    std::string_view const significand = number.substr(0, end);
    auto const points = static_cast<std::size_t>(std::count(significand.begin(), significand.end(), '.'));
    std::size_t const digits = significand.size() - points;
    bool const zero = significand.find_first_not_of("0.") == std::string_view::npos;
    bool const exponent = end < number.size() && (number[end] == 'e' || number[end] == 'E');
    return digits >= 20 || (zero && (exponent || digits >= 18));
}

// Open fault, not fixed here: rapidjson 1.1.0's full-precision number
// parsing goes wrong on numbers that leave its fast path: a zero
// significand with an exponent or a long run of zeros (it normalises zero,
// which is undefined, and with hundreds of zeros reads out of bounds), and
// significands of 20 digits or more (e.g. 184467440737095516155). Inputs
// with such numbers are left out until it is fixed.
bool hasFullPrecisionFaultNumber(std::string_view text)
{
    for (std::size_t at = text.find_first_of(kDigits); at != std::string_view::npos;
         at = text.find_first_of(kDigits, at + 1)) {
        if (beginsNumber(text, at) && reachesFullPrecisionFault(text.substr(at)))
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
    if (hasFullPrecisionFaultNumber(json))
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
