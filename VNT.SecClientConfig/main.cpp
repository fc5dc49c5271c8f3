/*
 * Hands argc and argv to RunSecClientConfig and returns its code as the exit status.
 */
#include "Commands.h"

int main(int argc, char const** argv)
{
    return SecClientConfig::RunSecClientConfig(argc, argv);
}
