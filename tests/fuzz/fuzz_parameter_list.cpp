// Parameter-list text from the services: parse it, then read every entry
// back through both iterators and the narrow and wide look-ups.
#include "ZVParameterListParser.h"

#include <cstddef>
#include <cstdint>

namespace {

void readValues(ZVParsedParameterListIf const& list)
{
    ZVParsedParameterListIf::ValueIteratorIf* values = nullptr;
    if (list.GetValueIterator(values) != 0)
        return;
    for (;;) {
        char const* name = nullptr;
        char const* value = nullptr;
        values->Get(name, value);
        // The iterator marks its end by leaving the name null, so the walk stops there.
        if (name == nullptr)
            break;
        // Each entry the iterator yields is read again wide, as a long and as a double, so every
        // look-up sees every name.
        wchar_t const* wide = nullptr;
        values->Get(name, wide);
        long number = 0;
        list.Get(name, number);
        double real = 0;
        list.Get(name, real);
        values->MoveNext();
    }
    // The iterator is released only after the walk. When GetValueIterator fails, nothing is
    // released.
    values->Release();
}

void readTree(ZVParsedParameterListIf const& list)
{
    // Values come first, then each sublist recurses, so every nesting level goes through both
    // iterators.
    readValues(list);
    ZVParsedParameterListIf::SublistIteratorIf* sublists = nullptr;
    if (list.GetSublistIterator(sublists) != 0)
        return;
    for (;;) {
        char const* name = nullptr;
        ZVParsedParameterListIf const* sublist = nullptr;
        sublists->Get(name, sublist);
        if (name == nullptr)
            break;
        readTree(*sublist);
        sublists->MoveNext();
    }
    sublists->Release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    ZVParameterListParser parser;
    // Parse takes a non-const pointer, hence the const_cast. Text the parser refuses ends the run.
    if (parser.Parse(size, const_cast<std::uint8_t*>(data)) != 0)
        return 0;
    ZVParsedParameterList const* root = nullptr;
    if (parser.GetParsedParameterList(root) == 0)
        readTree(*root);
    return 0;
}
