// The job options text cupsd gives zvtrans, and the note an earlier run of
// the job left in cupsd's cache folder: a UUID found is always one, and a
// note read back is one that could have been written.
#include "ZVTransAttempt.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string const text(reinterpret_cast<char const*>(data), size);
    std::string const uuid = zvTransJobUUID(text.c_str());
    if (!uuid.empty() && (uuid.size() != 36 || text.find("job-uuid=urn:uuid:" + uuid) == std::string::npos))
        __builtin_trap();
    if (auto const note = zvTransParseAttemptNote(text)) {
        if (note->second == 0 || note->first.empty() ||
            note->first + "\n" + std::to_string(note->second) + "\n" != text)
            __builtin_trap();
    }
    return 0;
}
