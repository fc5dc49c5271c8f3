/*
 * Picks the device URI a backend was run for, and prints its --help text.
 */
#include "ZVBackendCommandLine.h"

#include <cstdio>
#include <cstdlib>
#include <string>

char const* zvDeviceURI(char const* argv0)
{
    // An empty DEVICE_URI counts as unset, so argv0 is returned then.
    char const* const fromCups = std::getenv("DEVICE_URI");
    return fromCups != nullptr && *fromCups != '\0' ? fromCups : argv0;
}

int zvWriteBackendHelp(std::string_view program, std::string_view uriForm)
{
    // The views are copied into strings because printf's %s needs NUL-terminated text, which a
    // string_view need not be.
    std::string const name(program);
    std::string const form(uriForm);
    std::printf("Usage: %s job-id user title copies options [file]\n"
                "CUPS runs this backend for each job of a queue whose device URI is\n"
                "    %s\n"
                "(set with lpadmin -v). Without arguments it names its device for lpinfo.\n"
                "See %s(8).\n",
                name.c_str(), form.c_str(), name.c_str());
    std::fflush(stdout);
    return 0;
}
