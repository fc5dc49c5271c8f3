#pragma once
// A private folder for one test, removed with everything in it when the
// object goes, and the whole-file helpers the tests use on what is in it.
#include <string>
#include <sys/types.h>
#include <vector>

namespace zvtest {

class TempDir
{
public:
    // Made 0700 under the system's temporary folder; throws when it cannot be.
    TempDir();
    ~TempDir();
    TempDir(TempDir const&) = delete;
    TempDir& operator=(TempDir const&) = delete;

    std::string const& path() const { return m_path; }
    std::string file(std::string const& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// The file's lines without their line ends; none when it cannot be read.
std::vector<std::string> readLines(std::string const& path);
// The file's bytes; "" when it cannot be read.
std::string readAll(std::string const& path);
// Replaces the file's content with these bytes.
void writeFile(std::string const& path, std::string const& content);
// Lets every user read, write and enter the folder (0777), for a program the
// test runs as another user.
void openToEveryone(std::string const& folder);
// The permission bits (07777) of the entry itself, a symbolic link not
// followed; 0 when there is none.
mode_t modeOf(std::string const& path);

} // namespace zvtest
