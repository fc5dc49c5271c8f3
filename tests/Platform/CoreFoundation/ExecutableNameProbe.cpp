// Started from a copy of itself: removes that copy when told to, as a
// package's purge removes a running program, then prints the folder and the
// name the program's preferences domain and resources are found by.
#include "Internal/CFFiles.h"

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3 || (std::string(argv[2]) == "remove" && std::remove(argv[1]) != 0))
        return 2;
    std::cout << zvCFExecutableFolder() << "\n" << zvCFExecutableName() << "\n";
    return 0;
}
