// The relay's answer: the reading without a tree must stay within the
// bytes, and wherever it takes a body it must give the fields the XML
// parse gives; a difference stops the run.
#include "ZVTransVOKJobAnswer.h"
#include "zvCFRef.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

bool sameMessage(CFStringRef a, CFStringRef b)
{
    return (a == nullptr && b == nullptr) || (a != nullptr && b != nullptr && CFEqual(a, b));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view const body(reinterpret_cast<char const*>(data), size);
    ZVTransVOKJobAnswer plain;
    if (!ZVTransVOKJobAnswer::ReadPlain(body, plain))
        return 0;
    zvCFRef const bytes(zvCFAssume, CFDataCreate(nullptr, data, static_cast<CFIndex>(size)));
    ZVTransVOKJobAnswer const tree = ZVTransVOKJobAnswer::ReadThroughTree(bytes.get());
    zvCFRef const plainMessage(zvCFAssume, plain.CopyMessage());
    zvCFRef const treeMessage(zvCFAssume, tree.CopyMessage());
    if (plain.Present() != tree.Present() || plain.RetVal() != tree.RetVal() || plain.VOKJobId() != tree.VOKJobId() ||
        !sameMessage(plainMessage.get(), treeMessage.get()))
        std::abort();
    return 0;
}
