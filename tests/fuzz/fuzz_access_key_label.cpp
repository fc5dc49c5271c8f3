// A button's title may come from the accounting server (a prompt's
// buttons), and a title may name its own access key ("取消(_C)"): the GTK
// label made from any title names at most one key, takes it into the
// window's taken letters, and shows every other byte of the title as text.
#include "ZVGtkMenus_gtk.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

std::string withoutUnderscores(std::string const& text)
{
    std::string kept;
    for (char const c : text)
        if (c != '_')
            kept += c;
    return kept;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string const title(reinterpret_cast<char const*>(data), size);
    std::string taken;
    std::string const label = zvGtkMnemonicLabel(title, taken);
    // GTK reads "__" as one underscore and "_x" as the access key x.
    std::size_t keys = 0;
    for (std::size_t at = 0; at < label.size(); ++at) {
        if (label[at] != '_')
            continue;
        if (++at == label.size())
            std::abort();
        keys += label[at] != '_' ? 1 : 0;
    }
    if (keys > 1 || taken.size() != keys || withoutUnderscores(label) != withoutUnderscores(title))
        std::abort();
    return 0;
}
