// A service's JSON answer read into a record with a field of every kind;
// what was read must be written and read back to an equal record.
#include "TestRecords.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

using TestRecords::EveryField;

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
