// Stands in for a window program started as root through sudo. As root it
// opens the file it is given, not close-on-exec (as root's programs hold
// their files), and starts again as the invoking user through
// zvRunAsInvokingUser; as anyone else it prints each descriptor it has
// above the standard three ("fd N -> target") and its environment ("env
// NAME=value"), one a line.
//   invoking_user_probe <file root holds open>
#include "ZVInvokingUser.h"

#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <iostream>
#include <string>
#include <unistd.h>

extern char** environ;

namespace {

void printDescriptors()
{
    DIR* const folder = ::opendir("/proc/self/fd");
    if (folder == nullptr)
        return;
    while (dirent const* const entry = ::readdir(folder)) {
        int const fd = std::atoi(entry->d_name);
        if (fd <= STDERR_FILENO || fd == ::dirfd(folder))
            continue;
        char target[4096] = {};
        std::string const link = std::string("/proc/self/fd/") + entry->d_name;
        ssize_t const length = ::readlink(link.c_str(), target, sizeof target - 1);
        std::cout << "fd " << fd << " -> " << (length > 0 ? target : "?") << "\n";
    }
    ::closedir(folder);
}

} // namespace

int main(int argc, char** argv)
{
    if (::geteuid() != 0) {
        printDescriptors();
        for (char** entry = environ; *entry != nullptr; ++entry)
            std::cout << "env " << *entry << "\n";
        return 0;
    }
    if (argc != 2 || ::open(argv[1], O_RDONLY) < 0)
        return 2;
    ZVInvokingUserStep const step = zvRunAsInvokingUser(argv);
    std::cerr << "not started again as the invoking user (" << static_cast<int>(step) << ")\n";
    return 3;
}
