// A GTK module for the tests of what a program run as root loads: when GTK
// initialises it, it writes "loaded" to the file ZV_TEST_MODULE_MARK names.
#include <cstdio>
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) void gtk_module_init(int*, char***)
{
    char const* const mark = std::getenv("ZV_TEST_MODULE_MARK");
    if (mark == nullptr)
        return;
    if (std::FILE* const file = std::fopen(mark, "w")) {
        std::fputs("loaded", file);
        std::fclose(file);
    }
}
