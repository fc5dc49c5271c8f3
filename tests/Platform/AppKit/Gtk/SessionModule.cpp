// A GTK module for the tests of what a program started by root loads from a
// user's session: when GTK initialises it, it adds a line "uid N" (its
// process's effective user) to the file beside it named after it with
// ".mark" added. The mark's place comes from where the module lies, not
// from the environment, which a program may change before GTK starts.
#include <cstdio>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

extern "C" __attribute__((visibility("default"))) void gtk_module_init(int*, char***)
{
    Dl_info self{};
    if (::dladdr(reinterpret_cast<void*>(&gtk_module_init), &self) == 0 || self.dli_fname == nullptr)
        return;
    std::string const mark = std::string(self.dli_fname) + ".mark";
    if (std::FILE* const file = std::fopen(mark.c_str(), "a")) {
        std::fprintf(file, "uid %u\n", static_cast<unsigned>(::geteuid()));
        std::fclose(file);
    }
}
