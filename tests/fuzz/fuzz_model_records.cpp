// The daemon's model-list text: read it as a list and as one record, then
// check that what was read writes out to a text that reads back the same.
#include "ZVStringConv.h"
#include "ZvVOKModelInfo.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

std::wstring written(ZvVOKModelInfoList& list)
{
    wchar_t* text = nullptr;
    if (list.Serialize(&text) != 0)
        __builtin_trap();
    std::unique_ptr<wchar_t[]> owned(text);
    return owned.get();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::wstring const text = A2Wstring(std::string(reinterpret_cast<char const*>(data), size).c_str());
    ZvVOKModelInfo record(false);
    record.DeSerialize(text.c_str());
    unsigned long result = 0;
    ZvVOKModelInfoList list(text.c_str(), false, result);
    std::wstring const first = written(list);
    ZvVOKModelInfoList again(first.c_str(), false, result);
    if (written(again) != first)
        __builtin_trap();
    return 0;
}
