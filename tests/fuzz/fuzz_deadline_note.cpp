// A user's note of a wait for the controller that ran out, whatever its
// file holds, and a user name from cupsd: a note read back is one that could
// have been written for that user, with a limit, and the note's file name is
// one plain name inside the folder.
#include "ZVPipe_DeadlineNote.h"
#include "ZVPipe_LoginDialogue.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

bool isPlainNoteName(std::string const& name)
{
    if (name.size() > 255 || name.rfind("deadline-", 0) != 0)
        return false;
    for (char const c : name) {
        bool const plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '_' || c == '-' || c == '%';
        if (!plain)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string const text(reinterpret_cast<char const*>(data), size);
    if (auto const end = zvParsePipeDeadlineNote("alice", text)) {
        bool const cause = end->cause == ZVPipe_HoldCause::kNotConnected || end->cause == ZVPipe_HoldCause::kNoAnswer;
        if (!cause || end->limit.count() < 1 || zvPipeDeadlineNoteText("alice", *end) != text)
            __builtin_trap();
    }
    std::string const name = zvPipeDeadlineNoteName(text);
    if (!name.empty() && !isPlainNoteName(name))
        __builtin_trap();
    return 0;
}
