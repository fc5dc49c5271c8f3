#include "TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

namespace zvtest {

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "zvtest.XXXXXX").string();
    char const* made = ::mkdtemp(pattern.data());
    if (made == nullptr)
        throw std::runtime_error("mkdtemp failed");
    m_path = made;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::vector<std::string> readLines(std::string const& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Through the stream buffer, not a character at a time: the suites that
// wait on a file read it in a loop, and unoptimized sanitizer builds spent
// most of their time in the per-character copy.
std::string readAll(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return std::move(content).str();
}

void writeFile(std::string const& path, std::string const& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

mode_t modeOf(std::string const& path)
{
    struct stat info
    {
    };
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

void openToEveryone(std::string const& folder)
{
    std::filesystem::permissions(folder, std::filesystem::perms::all);
}

} // namespace zvtest
