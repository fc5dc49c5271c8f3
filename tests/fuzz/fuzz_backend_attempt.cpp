// The job options text cupsd gives a backend, whatever a note of an earlier
// run may hold, and a queue's name: a UUID found is always one, a note read
// back is one that could have been written, and the note's file name is one
// plain name inside the folder; the same for a destination's settings note.
#include "ZVBackendAttempt.h"
#include "ZVDestinationSettingsNotes.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

bool isPlainNoteName(std::string const& name)
{
    if (name.size() > 255 || name.rfind("zvtrans-attempt-", 0) != 0)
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
    std::string const uuid = zvBackendJobUUID(text.c_str());
    if (!uuid.empty() && (uuid.size() != 36 || text.find("job-uuid=urn:uuid:" + uuid) == std::string::npos))
        __builtin_trap();
    if (auto const note = zvParseBackendAttemptNote(text)) {
        if (note->serverJobId == 0 || note->server.empty() || zvBackendAttemptNoteText(*note) != text)
            __builtin_trap();
    }
    std::string const name =
        zvBackendAttemptFileName("zvtrans", {text, "42", "jdoe", "6e780197-817b-3336-5e5a-2e6df525cc04"});
    if (!name.empty() && !isPlainNoteName(name))
        __builtin_trap();
    if (auto const settings = zvParseDestinationSettingsNote(text)) {
        if (zvDestinationSettingsNoteText(settings->first, settings->second) != text)
            __builtin_trap();
    }
    std::string const settingsName = zvDestinationSettingsFileName(ZVDestinationKind::kClass, text);
    if (!settingsName.empty() && (settingsName.size() > 255 || settingsName.rfind("settings-class-", 0) != 0 ||
                                  settingsName.find('/') != std::string::npos))
        __builtin_trap();
    return 0;
}
