#pragma once
#include <string>
#include <string_view>

namespace Duvoda {

// An open trace file, appended to with one write(2) per line, so a line is on
// disk when appendLine returns and lines of different processes never mix.
// Owns its descriptor. Not thread-safe: the writer calls it under its lock.
class AppendFile
{
public:
    AppendFile() = default;
    ~AppendFile() { close(); }
    AppendFile(AppendFile const&) = delete;
    AppendFile& operator=(AppendFile const&) = delete;

    // Opens (creating, mode 0644 under the umask) a regular file for
    // appending; a symbolic link or any other kind of file is refused.
    // On success size receives the file's current size.
    bool open(std::string const& path, long& size);
    bool isOpen() const { return m_fd >= 0; }
    void close();

    // data should end with the line feed; false when it could not be written whole.
    bool appendLine(std::string_view data);

private:
    int m_fd = -1;
};

} // namespace Duvoda
